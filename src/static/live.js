// The pages that keep themselves current by asking the server again and again:
// the boards and the entry page of a game. A failed attempt shows the note
// that the server is lost and keeps what is on the page until the server
// answers again; an attempt that leaves the page ends the loop.
//
// The board of a game fetches its panel every two seconds and swaps it in.
// Another address key (or another server version) reloads the whole board, so
// that its codes lead somewhere again. Its codes shrink to a corner while the
// game is under way, and a click on them brings them back to full size.
//
// Which game a board shows: a board reached through /board follows the play
// and moves on to each newer running game as it starts. A board opened for
// one game stays on it, unless that game ends while the board is open; from
// then on it follows the play too. The panel names the newest running game.
//
// A rematch of the game ("Odveta") started while the board is open takes
// every board of the game with it.
//
// The idle board asks for /board every three seconds: a redirect means a game
// has started, and the board follows it; other addresses reload the codes.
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
  var RUNNING = 'probíhá';
  var note = document.getElementById('offline');

  // The answer with its body read within five seconds, or a failure.
  function get(url) {
    var stop = new AbortController(), timer = setTimeout(function () { stop.abort(); }, 5000);
    return fetch(url, { cache: 'no-store', signal: stop.signal }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text().then(function (text) { return { redirected: r.redirected, text: text }; });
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

  // Going through /board marks the board that it lands on as one that follows the play.
  function follow_the_play(board) {
    location.assign(board.dataset.look);
    return true;
  }

  // What this tab's board has seen of its game: kept for the tab, so that a
  // reload for new addresses forgets neither that it follows the play nor
  // that its game was running.
  function memory(game) {
    var kept = {};
    try { kept = JSON.parse(sessionStorage.getItem('velmo-board')) || {}; } catch (e) { /* none kept */ }
    var arrival = performance.getEntriesByType('navigation')[0];
    var redirected = Boolean(arrival && arrival.redirectCount > 0);  // only /board redirects here
    var mine = kept.game === game;
    return {
      game: game,
      follows: redirected || (mine && kept.follows === true),
      running: mine && kept.running === true,
      keep: function () {
        try { sessionStorage.setItem('velmo-board', JSON.stringify(this)); } catch (e) { /* a board without memory */ }
      },
    };
  }

  function game_board(board) {
    var game = Number(board.dataset.game), seen = memory(game);
    var toggle = document.getElementById('qr-size'), chosen = null, in_play = null;
    // A rematch started while the board is open takes the board with it; one
    // that was there when it opened does not.
    var rematch = document.getElementById('panel').dataset.next;

    // Full-size codes until the first turn and again at the end; the viewer's
    // click holds until the game changes between the two.
    function size(panel) {
      var playing = Number(panel.dataset.turns) > 0 && panel.dataset.status === RUNNING;
      if (playing !== in_play) chosen = null;
      in_play = playing;
      var compact = chosen === null ? playing : chosen;
      board.classList.toggle('compact', compact);
      if (!toggle) return;
      toggle.hidden = !playing;
      toggle.textContent = compact ? 'Zvětšit kód' : 'Zmenšit kód';
      toggle.setAttribute('aria-expanded', String(!compact));
    }

    // Whether the board moves on to the newest running game that the panel names.
    function moves_on(panel) {
      if (panel.dataset.status === RUNNING) seen.running = true;
      seen.keep();
      var newest = Number(panel.dataset.newest) || 0;
      return newest > game && (seen.follows || (seen.running && panel.dataset.status !== RUNNING));
    }

    function refresh() {
      return get(board.dataset.panel).then(function (answer) {
        var fresh = part_of(answer, '.panel');
        if (fresh.dataset.addressKey !== board.dataset.addressKey || fresh.dataset.verze !== board.dataset.verze) {
          location.reload();
          return true;
        }
        document.getElementById('panel').replaceWith(fresh);
        size(fresh);
        if (fresh.dataset.next && fresh.dataset.next !== rematch) {
          location.assign(fresh.dataset.next);
          return true;
        }
        return moves_on(fresh) && follow_the_play(board);
      });
    }

    if (toggle) {
      toggle.addEventListener('click', function () {
        chosen = !board.classList.contains('compact');
        size(document.getElementById('panel'));
      });
      document.getElementById('join').addEventListener('click', function (event) {
        if (board.classList.contains('compact') && event.target.closest('.qr')) toggle.click();
      });
    }
    size(document.getElementById('panel'));
    moves_on(document.getElementById('panel'));
    poll(2000, refresh);
  }

  function idle_board(board) {
    poll(3000, function () {
      return get(board.dataset.look).then(function (answer) {
        if (answer.redirected) return follow_the_play(board);
        var fresh = new DOMParser().parseFromString(answer.text, 'text/html').getElementById('board');
        if (fresh && fresh.dataset.addresses === board.dataset.addresses) return false;
        location.reload();
        return true;
      });
    });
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
      return get(entry.dataset.panel).then(function (answer) {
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
  if (board) (board.dataset.panel ? game_board : idle_board)(board);
  if (entry) entry_page(entry);
})();
