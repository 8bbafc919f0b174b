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
// field says so. The one-tap buttons ("Nula", the undo) come with their parts,
// their label and count together, and take no tap for a second after either
// changed. A form on its way disables its buttons, and nothing else is sent.
//
// A turn, a zero or an undo is posted without leaving the page: the server's
// page after it replaces the notes at the top (what was stored, repeated or
// refused) and the live parts. When the server cannot be reached, the typed
// number stays, the page says the post waits for the connection, and it is
// sent again, as it was, until an answer comes.
(function () {
  var SETTLE = 1000;  // ms a one-tap button waits after its label changed
  var note = document.getElementById('offline');

  // The answer with its body read within five seconds, or a failure.
  function get(url) {
    var stop = new AbortController(), timer = setTimeout(function () { stop.abort(); }, 5000);
    return fetch(url, { cache: 'no-store', signal: stop.signal }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text().then(function (text) { return { redirected: r.redirected, text: text }; });
    }).finally(function () { clearTimeout(timer); });
  }

  // Whether a post on this page waits for the connection and says so.
  function waiting_post() {
    var pending = document.getElementById('pending');
    return !!pending && !pending.hidden;
  }

  // Runs `attempt` every `pause` milliseconds; an attempt answers whether it leaves the page.
  function poll(pause, attempt) {
    function next() {
      attempt().then(function (leaving) {
        note.hidden = true;
        return leaving;
      }, function () {
        note.hidden = waiting_post();  // a post that waits for the connection says so already, by its form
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
      var playing = panel.dataset.inPlay === '1';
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
      var running = panel.dataset.running === '1';
      if (running) seen.running = true;
      seen.keep();
      var newest = Number(panel.dataset.newest) || 0;
      return newest > game && (seen.follows || (seen.running && !running));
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
    var latest = null, sending = null, retry = null, settled = {};

    function typing() { return field !== null && field.value.trim() !== ''; }

    function parts(root) {
      var found = {};
      root.querySelectorAll('[data-live]').forEach(function (part) { found[part.dataset.live] = part; });
      return found;
    }

    // What a one-tap button of a part acts on: its label and its count.
    function target(part) {
      var form = part && part.querySelector('form[data-turns]');
      return form ? form.dataset.turns + ' ' + form.textContent : '';
    }

    // A one-tap button whose label and count just changed takes no tap for a
    // moment (and looks so), so that a tap aimed at the old label never lands
    // on the new one.
    function settle(name, part, changed) {
      var now = Date.now();
      if (changed) settled[name] = now + SETTLE;
      var left = (settled[name] || 0) - now, button = part.querySelector('form[data-turns] button');
      if (!button || left <= 0) return;
      button.disabled = true;
      button.classList.add('settling');
      setTimeout(function () {
        if (!button.isConnected || (sending && sending.form === button.form)) return;
        button.disabled = false;
        button.classList.remove('settling');
      }, left);
    }

    // Shows what the server answered last; true when the page is loaded anew
    // (from `url`, else from its own address) instead.
    function show(fresh, url) {
      var mine = parts(entry), theirs = parts(fresh);
      // Parts that come or go (a win, an undone win) are laid out by loading
      // the page anew, but never under a typed number.
      var reshaped = Object.keys(mine).sort().join() !== Object.keys(theirs).sort().join();
      if (!typing() && (reshaped || fresh.dataset.verze !== entry.dataset.verze)) {
        location.replace(url || location.pathname);
        return true;
      }
      var stale = typing() && field.form.elements.turns.value !== fresh.dataset.turns;
      Object.keys(mine).forEach(function (name) {
        if (!theirs[name]) return;
        var changed = target(mine[name]) !== target(theirs[name]);
        mine[name].replaceWith(theirs[name]);
        settle(name, theirs[name], changed);
      });
      // The typed number keeps the count it was typed at; the other forms came with their parts.
      if (field && !stale) field.form.elements.turns.value = fresh.dataset.turns;
      // The undo beside a confirmation takes back only that turn: once another is in, it goes.
      entry.querySelectorAll('form.booked').forEach(function (form) { form.hidden = form.dataset.turns !== fresh.dataset.turns; });
      if (moved) {
        moved.hidden = !stale;
        moved.textContent = !stale ? '' : fresh.dataset.current
          ? 'List se mezitím změnil, na tahu je teď ' + fresh.dataset.current + '. Smaž číslo a zadej body znovu.'
          : 'List se mezitím změnil, hra už má vítěze.';
      }
      return false;
    }

    function refresh() {
      if (sending) return Promise.resolve(false);
      return get(entry.dataset.panel).then(function (answer) {
        if (sending) return false;
        latest = part_of(answer, '#entry');
        return show(latest.cloneNode(true));
      });
    }

    function pending(text) {
      var note = document.getElementById('pending');
      note.textContent = text || '';
      note.hidden = !text;
    }

    // The post is over: its buttons take taps again.
    function done() {
      sending.form.querySelectorAll('button').forEach(function (button) { button.disabled = false; });
      if (field) field.readOnly = false;
      sending = null;
    }

    // The server's page after the post: what it did (stored, repeated,
    // refused) in place of the old notes, and the game as it now is.
    function answered(answer) {
      var sent = sending.form, fresh = new DOMParser().parseFromString(answer.text, 'text/html').getElementById('entry');
      if (!fresh) {  // not the entry page: show whatever the server led to
        location.assign(answer.url);
        return;
      }
      document.querySelector('[data-told]').replaceWith(fresh.querySelector('[data-told]'));
      history.replaceState(null, '', location.pathname);
      done();
      if (field && sent === field.form) field.value = '';
      latest = fresh.cloneNode(true);
      if (show(fresh, answer.url)) return;
      // A tapped button went with its part: the number field waits for the next turn, as on a fresh page.
      if (field && (!document.activeElement || document.activeElement === document.body)) field.focus();
    }

    // Sends the post on its way; without the server it waits, says so, and
    // tries again with the same fields (the count the player saw included),
    // so the server's guard judges whatever arrives.
    function attempt() {
      if (!sending || sending.busy) return;
      clearTimeout(retry);
      sending.busy = true;
      var stop = new AbortController(), timer = setTimeout(function () { stop.abort(); }, 10000);
      fetch(sending.form.action, { method: 'POST', body: sending.body, cache: 'no-store', signal: stop.signal })
        .then(function (r) {
          return r.text().then(function (text) { return { ok: r.ok, status: r.status, url: r.url, text: text }; });
        })
        .finally(function () { clearTimeout(timer); sending.busy = false; })
        .then(function (answer) {
          note.hidden = true;
          if (answer.ok) return answered(answer);
          done();
          pending('Server to nepřijal (chyba ' + answer.status + '). Zkontroluj list a zkus to znovu.');
        }, function () {
          pending('Není spojení se serverem. Odešle se to samo, jakmile bude spojení zpět.');
          note.hidden = true;  // one message of the lost connection: the one by the form
          retry = setTimeout(attempt, 2000);
        });
    }
    window.addEventListener('online', attempt);

    // A number cleared: the page catches up with the game at once.
    if (field) field.addEventListener('input', function () {
      if (!typing() && latest && !sending) show(latest.cloneNode(true));
    });

    entry.addEventListener('submit', function (event) {
      var form = event.target;
      if (sending) { event.preventDefault(); return; }
      form.querySelectorAll('button').forEach(function (button) { button.disabled = true; });
      sending = { form: form, body: new URLSearchParams(new FormData(form)), busy: false };
      // Leaving the page (abandoning, a rematch) goes as a plain post.
      if (!form.hasAttribute('data-send')) return;
      event.preventDefault();
      if (field && form === field.form) field.readOnly = true;
      pending('');
      attempt();
    });

    // A page brought back by Back is loaded anew: it may show an old turn.
    window.addEventListener('pageshow', function (event) { if (event.persisted) location.reload(); });

    poll(2000, refresh);
  }

  var board = document.getElementById('board'), entry = document.getElementById('entry');
  if (board) (board.dataset.panel ? game_board : idle_board)(board);
  if (entry) entry_page(entry);
})();
