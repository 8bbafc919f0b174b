// The boards keep themselves current by asking the server again and again.
// A failed attempt shows the note that the server is lost and keeps what is on
// the board until the server answers again; an attempt that leaves the page
// ends the loop.
//
// The board of a game fetches its panel every two seconds and swaps it in.
// Another address key (or another server version) reloads the whole board, so
// that its codes lead somewhere again. Once the game is over, a newer running
// game takes the board over.
//
// The idle board asks for the board every three seconds: a redirect means a
// game has started, and the board follows it; other addresses reload the codes.
(function () {
  var board = document.getElementById('board'), note = document.getElementById('offline');

  // The answer with its body read within five seconds, or a failure.
  function get(url, method) {
    var stop = new AbortController(), timer = setTimeout(function () { stop.abort(); }, 5000);
    return fetch(url, { method: method, cache: 'no-store', signal: stop.signal }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text().then(function (text) { return { url: r.url, redirected: r.redirected, text: text }; });
    }).finally(function () { clearTimeout(timer); });
  }

  // Runs `attempt` every `pause` milliseconds; an attempt answers whether it leaves the page.
  function poll(pause, attempt) {
    function next() {
      attempt().then(function (leaving) {
        note.hidden = true;
        return leaving;
      }, function () {
        note.hidden = false;
        return false;
      }).then(function (leaving) {
        if (!leaving) setTimeout(next, pause);
      });
    }
    setTimeout(next, pause);
  }

  function newer_game() {
    return get(board.dataset.look, 'HEAD').then(function (answer) {
      var found = /^\/board\/(\d+)$/.exec(new URL(answer.url).pathname);
      if (found && Number(found[1]) > Number(board.dataset.game)) { location.assign(answer.url); return true; }
      return false;
    });
  }

  function refresh_panel() {
    return get(board.dataset.panel, 'GET').then(function (answer) {
      var t = document.createElement('template');
      t.innerHTML = answer.text;
      var fresh = t.content.querySelector('.panel');
      if (!fresh) throw new Error('no panel');
      if (fresh.dataset.addressKey !== board.dataset.addressKey || fresh.dataset.verze !== board.dataset.verze) {
        location.reload();
        return true;
      }
      document.getElementById('panel').replaceWith(fresh);
      return fresh.dataset.status !== 'probíhá' && newer_game();
    });
  }

  function look_for_game() {
    return get(board.dataset.look, 'GET').then(function (answer) {
      if (answer.redirected) { location.assign(answer.url); return true; }
      var fresh = new DOMParser().parseFromString(answer.text, 'text/html').getElementById('board');
      if (fresh && fresh.dataset.addresses === board.dataset.addresses) return false;
      location.reload();
      return true;
    });
  }

  if (board.dataset.panel) poll(2000, refresh_panel);
  else poll(3000, look_for_game);
})();
