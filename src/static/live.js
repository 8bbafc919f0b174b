// The pages that keep themselves current by asking the server again and again:
// the boards and the entry page of a game. A failed attempt shows the note
// that the server is lost and keeps what is on the page until the server
// answers again; an attempt that leaves the page ends the loop.
//
// The board of a game fetches its panel every two seconds and swaps it in.
// Another address key (or another server version) reloads the whole board, so
// that its codes lead somewhere again. Once the game is over, a newer running
// game takes the board over.
//
// The idle board asks for the board every three seconds: a redirect means a
// game has started, and the board follows it; other addresses reload the codes.
//
// The entry page fetches itself without the layout every two seconds and swaps
// in its live parts (marked data-live): who is on turn, the standings, the
// sheet, the undo button, and the count of turns that its forms send. It never
// touches the number being typed: while the field holds one, its form keeps the
// count that the player saw, so that the server refuses the points instead of
// booking them to somebody else once another turn is in, and a note beside the
// field says so. A form on its way disables its buttons, and nothing else is
// sent.
(function () {
  var note = document.getElementById('offline');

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

  // The element of an answer's markup that `selector` finds; a failure without one.
  function part_of(answer, selector) {
    var t = document.createElement('template');
    t.innerHTML = answer.text;
    var found = t.content.querySelector(selector);
    if (!found) throw new Error('no ' + selector);
    return found;
  }

  function board_page(board) {
    function newer_game() {
      return get(board.dataset.look, 'HEAD').then(function (answer) {
        var found = /^\/board\/(\d+)$/.exec(new URL(answer.url).pathname);
        if (found && Number(found[1]) > Number(board.dataset.game)) { location.assign(answer.url); return true; }
        return false;
      });
    }

    function refresh_panel() {
      return get(board.dataset.panel, 'GET').then(function (answer) {
        var fresh = part_of(answer, '.panel');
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
  }

  function entry_page(entry) {
    var field = document.getElementById('value'), moved = document.getElementById('moved');
    var latest = null, sending = false;

    function typing() { return field !== null && field.value.trim() !== ''; }

    function parts(root) {
      var found = {};
      root.querySelectorAll('[data-live]').forEach(function (part) { found[part.dataset.live] = part; });
      return found;
    }

    // Shows what the server answered last; true when the page is loaded anew instead.
    function show(fresh) {
      var mine = parts(entry), theirs = parts(fresh);
      // Parts that come or go (a win, an undone win) are laid out by loading
      // the page anew, but never under a typed number.
      var reshaped = Object.keys(mine).sort().join() !== Object.keys(theirs).sort().join();
      if (!typing() && (reshaped || fresh.dataset.verze !== entry.dataset.verze)) {
        location.replace(location.pathname);
        return true;
      }
      var stale = typing() && field.form.elements.turns.value !== fresh.dataset.turns;
      Object.keys(mine).forEach(function (name) {
        if (theirs[name]) mine[name].replaceWith(theirs[name]);
      });
      entry.querySelectorAll('input[name=turns]').forEach(function (turns) {
        if (!(stale && turns.form === field.form)) turns.value = fresh.dataset.turns;
      });
      if (moved) {
        moved.hidden = !stale;
        moved.textContent = !stale ? '' : fresh.dataset.current
          ? 'List se mezitím změnil, na tahu je teď ' + fresh.dataset.current + '. Smaž číslo a zadej body znovu.'
          : 'List se mezitím změnil, hra už má vítěze.';
      }
      return false;
    }

    function refresh() {
      if (sending) return Promise.resolve(true);
      return get(entry.dataset.panel, 'GET').then(function (answer) {
        if (sending) return true;
        latest = part_of(answer, '#entry');
        return show(latest.cloneNode(true));
      });
    }

    // A number cleared: the page catches up with the game at once.
    if (field) field.addEventListener('input', function () {
      if (!typing() && latest && !sending) show(latest.cloneNode(true));
    });

    entry.addEventListener('submit', function (event) {
      if (sending) { event.preventDefault(); return; }
      sending = true;
      event.target.querySelectorAll('button').forEach(function (button) { button.disabled = true; });
    });

    // A page brought back by Back is loaded anew: it may show an old turn.
    window.addEventListener('pageshow', function (event) { if (event.persisted) location.reload(); });

    poll(2000, refresh);
  }

  var board = document.getElementById('board'), entry = document.getElementById('entry');
  if (board) board_page(board);
  if (entry) entry_page(entry);
})();
