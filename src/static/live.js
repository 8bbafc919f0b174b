// The pages that keep themselves current: the boards and the entry page of a
// game. Each asks the server for its live part again and again and says what
// it shows (`seen`, the tag of the answer it had last); the server holds the
// ask until the game changes or two seconds pass, so a turn shows on every
// screen at once. An answer that brings nothing new is asked again at most
// every two seconds, so a server that answers at once is polled as before. A
// failed attempt shows the note that the server is lost and keeps what is on
// the page until the server answers again; an attempt that leaves the page
// ends the loop.
//
// The board of a game swaps in each new panel. Another address key (or
// another server version) reloads the whole board, so that its codes lead
// somewhere again. Its codes shrink to a corner while the game is under way,
// and a click on them brings them back to full size.
//
// Which game a board shows: a board keeps its table. Once it has seen its
// game running, it moves on to the game that the panel names to follow: the
// same table's next game (one that shares a player with it), or, once its own
// game has ended, the one game running. It never leaves for another table's
// game; the panel links the other running games instead. A board of an
// abandoned game goes to the idle board after a few seconds, unless the
// table's next game comes first. A board opened for a game that had ended
// already stays on it.
//
// A rematch of the game ("Odveta") started while the board is open takes
// every board of the game with it.
//
// The idle board asks for /board (held as well): a redirect means a game has
// started, and the board follows it; other addresses reload the codes.
//
// The entry page fetches itself without the layout and swaps in its live
// parts (marked data-live; the contract that the page and this script keep is
// written at game_fragment in src/web/app/pages.h): who is on turn, the standings, the
// sheet, the undo button, and the count of turns that its forms send. It never
// touches the number being typed: while the field holds one, its form keeps the
// count that the player saw, so that the server refuses the points instead of
// booking them to somebody else once another turn is in, and a note beside the
// field says so. The one-tap buttons ("Nula", the undo) come with their parts,
// their label and count together, and take no tap for a second after either
// changed. A form on its way disables its buttons, and nothing else is sent.
//
// A turn, a zero, an undo or a correction is posted without leaving the page:
// the server's page after it replaces the notes at the top (what was stored,
// repeated, corrected or refused) and the live parts. A number the server did
// not store stays in its field, with the message, so that a look and a tap
// send it again. When the server cannot be reached, the typed number stays,
// the page says the post waits for the connection, and it is sent again, as
// it was, until an answer comes or the player cancels it.
//
// Before a post leaves, the page asks in place of the form's buttons: once
// before the first post into an ended game, and for a number a turn rarely
// has (not a multiple of 50, below 0 or above 3 000), which is most often a
// slip of the finger. The server takes whatever is sent, as always.
(function () {
  var SETTLE = 1000;  // ms a one-tap button waits after its label changed
  var FLOOR = 200;  // ms at least from one ask of a page to the next, whatever they bring
  var IDLE_AFTER = 5000;  // ms an abandoned game stays on its board
  var note = document.getElementById('offline');

  // The answer with its body read within five seconds, or a failure.
  function get(url) {
    var stop = new AbortController(), timer = setTimeout(function () { stop.abort(); }, 5000);
    return fetch(url, { cache: 'no-store', signal: stop.signal }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      var tag = (r.headers.get('ETag') || '').replace(/"/g, '');
      return r.text().then(function (text) { return { redirected: r.redirected, text: text, tag: tag }; });
    }).finally(function () { clearTimeout(timer); });
  }

  // Whether a post on this page waits for the connection and says so.
  function waiting_post() {
    var pending = document.getElementById('pending');
    return !!pending && !pending.hidden;
  }

  // Asks for `url` again and again and hands each new answer to `take`, which
  // answers true when it leaves the page, false when it showed the answer and
  // null when it could not (the page is busy): that answer is not taken as
  // seen, and the next ask, `pause` ms later, is answered at once.
  // An ask says what the page shows, and the server holds it until that
  // changes or two seconds pass; an answer that brings nothing new, or has no
  // tag, is asked again `pause` ms after the ask before it, as is a failure.
  function live(url, pause, take) {
    var seen = '';
    function ask() {
      var started = Date.now(), sent = seen;
      get(sent ? url + (url.indexOf('?') < 0 ? '?' : '&') + 'seen=' + encodeURIComponent(sent) : url).then(function (answer) {
        note.hidden = true;
        if (answer.tag && answer.tag === sent) return pause;
        var taken = take(answer);
        if (taken === true) return null;
        if (taken === null) {  // asked again in a while, and answered at once then
          seen = '';
          return pause;
        }
        seen = answer.tag;
        return answer.tag ? 0 : pause;
      }).catch(function () {
        note.hidden = waiting_post();  // a post that waits for the connection says so already, by its form
        seen = '';
        return pause;
      }).then(function (wait) {
        if (wait === null) return;
        var elapsed = Date.now() - started;
        setTimeout(ask, Math.max(wait - elapsed, FLOOR - elapsed, 0));
      });
    }
    ask();
  }

  // The element of an answer's markup that `selector` finds; a failure without one.
  function part_of(answer, selector) {
    var t = document.createElement('template');
    t.innerHTML = answer.text;
    var found = t.content.querySelector(selector);
    if (!found) throw new Error('no ' + selector);
    return found;
  }

  // What this tab's board has seen of its game: kept for the tab, so that a
  // reload for new addresses does not forget that its game was running.
  function memory(game) {
    var kept = {};
    try { kept = JSON.parse(sessionStorage.getItem('velmo-board')) || {}; } catch (e) { /* none kept */ }
    return {
      game: game,
      running: kept.game === game && kept.running === true,
      keep: function () {
        try { sessionStorage.setItem('velmo-board', JSON.stringify(this)); } catch (e) { /* a board without memory */ }
      },
    };
  }

  function game_board(board) {
    var game = Number(board.dataset.game), seen = memory(game);
    var toggle = document.getElementById('qr-size'), chosen = null, in_play = null, idle = null;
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

    // As many rounds as the screen holds: on a laptop or a television the
    // oldest rows of the sheet give way until the board fits its screen, and
    // the line under them counts what they hold, in the server's words.
    function fit_rounds() {
      var panel = document.getElementById('panel'), older = panel.querySelector('.sheet .hidden-rounds');
      var rows = panel.querySelectorAll('.sheet tbody tr[data-older]');
      if (!older || !matchMedia('(min-width: 62rem)').matches) return;
      for (var i = rows.length - 1; i > 0 && document.documentElement.scrollHeight > innerHeight; --i) {
        rows[i].hidden = true;
        older.hidden = false;
        older.querySelector('.older').textContent = rows[i].dataset.older;
      }
    }

    // Where the board goes from this panel: the same table's next game at
    // once; the idle board a while after its game was abandoned; nowhere
    // before it has seen its game running.
    function moves_on(panel) {
      if (panel.dataset.running === '1') seen.running = true;
      seen.keep();
      if (!seen.running) return false;
      if (panel.dataset.follow) {
        location.assign(panel.dataset.follow);
        return true;
      }
      if (!panel.dataset.idle) {
        clearTimeout(idle);  // taken back into play
        idle = null;
      } else if (idle === null) {
        idle = setTimeout(function () { location.assign(document.getElementById('panel').dataset.idle || location.href); }, IDLE_AFTER);
      }
      return false;
    }

    function refresh(answer) {
      var fresh = part_of(answer, '.panel');
      if (fresh.dataset.addressKey !== board.dataset.addressKey || fresh.dataset.verze !== board.dataset.verze) {
        location.reload();
        return true;
      }
      document.getElementById('panel').replaceWith(fresh);
      size(fresh);
      fit_rounds();
      if (fresh.dataset.next && fresh.dataset.next !== rematch) {
        location.assign(fresh.dataset.next);
        return true;
      }
      return moves_on(fresh);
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
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fit_rounds); else fit_rounds();
    if (!moves_on(document.getElementById('panel'))) live(board.dataset.panel, 2000, refresh);
  }

  function idle_board(board) {
    live(board.dataset.look, 3000, function (answer) {
      if (answer.redirected) {
        location.assign(board.dataset.look);
        return true;
      }
      var fresh = new DOMParser().parseFromString(answer.text, 'text/html').getElementById('board');
      if (!fresh || fresh.dataset.addresses !== board.dataset.addresses) {
        location.reload();
        return true;
      }
      board.querySelector('.waiting').replaceWith(fresh.querySelector('.waiting'));  // the other tables' games
      return false;
    });
  }

  function entry_page(entry) {
    var field = document.getElementById('value'), moved = document.getElementById('moved');
    var latest = null, sending = null, retry = null, settled = {}, asking = false, revived = false;
    var ENDED = 'opuštěno';  // the status of an abandoned game, as the forms carry it

    // The notes at the top tell what a post did just now; a reload (a win
    // loads the page anew) must not tell it again, nor a stale address.
    (function () {
      var query = new URLSearchParams(location.search), told = ['zapsano', 'opakovano', 'opraveno', 'vraceno', 'chyba', 't', 'z'];
      if (!told.some(function (name) { return query.has(name); })) return;
      told.forEach(function (name) { query.delete(name); });
      var rest = query.toString();
      history.replaceState(null, '', location.pathname + (rest ? '?' + rest : ''));
    })();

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
      var seen = field && field.form.elements;
      var ended = typing() && seen.stav.value !== ENDED && fresh.dataset.stav === ENDED;
      var stale = typing() && (seen.turns.value !== fresh.dataset.turns || ended);
      Object.keys(mine).forEach(function (name) {
        if (!theirs[name]) return;
        var changed = target(mine[name]) !== target(theirs[name]);
        mine[name].replaceWith(theirs[name]);
        settle(name, theirs[name], changed);
      });
      // The typed number keeps the count and status it was typed at; the other forms came with their parts.
      if (field && !stale) {
        seen.turns.value = fresh.dataset.turns;
        seen.stav.value = fresh.dataset.stav;
      }
      // The undo beside a confirmation takes back only that turn: once another is in, it goes.
      entry.querySelectorAll('form.booked').forEach(function (form) { form.hidden = form.dataset.turns !== fresh.dataset.turns; });
      if (moved) {
        moved.hidden = !stale;
        moved.textContent = !stale ? '' : ended
          ? 'Hra byla mezitím ukončena. Smaž číslo, nebo ho pošli znovu, chceš-li v ní pokračovat.'
          : fresh.dataset.current
            ? 'List se mezitím změnil, na tahu je teď ' + fresh.dataset.current + '. Smaž číslo a zadej body znovu.'
            : 'List se mezitím změnil, hra už má vítěze.';
      }
      return false;
    }

    function refresh(answer) {
      if (sending || asking) return null;  // the post's own answer shows the game; a question stays as it was asked
      latest = part_of(answer, '#entry');
      return show(latest.cloneNode(true));
    }

    // The note of a post on its way; one that waits for the connection can be cancelled.
    function pending(text, cancellable) {
      var note = document.getElementById('pending');
      note.textContent = text || '';
      if (cancellable) {
        var cancel = document.createElement('button');
        cancel.type = 'button';
        cancel.className = 'cancel';
        cancel.textContent = 'Zrušit odeslání';
        cancel.addEventListener('click', cancel_post);
        note.append(' ', cancel);
      }
      note.hidden = !text;
    }

    // The number field of a form, if it has one the player types into.
    function number_of(form) {
      var input = form.elements.value;
      return input && input.type === 'text' ? input : null;
    }

    // The waiting post is given up: its number is back in its field, to be sent again or changed.
    function cancel_post() {
      if (!sending) return;
      clearTimeout(retry);
      if (sending.stop) sending.stop.abort();
      var input = number_of(sending.form);
      done();
      pending('');
      if (input) input.focus();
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
      var typed = number_of(sent) && number_of(sent).value;
      // Not stored (refused, a repeat, a busy server): the number stays for another look and tap.
      var kept = !fresh.querySelector('[data-told] .zapsano, [data-told] .opraveno');
      document.querySelector('[data-told]').replaceWith(fresh.querySelector('[data-told]'));
      history.replaceState(null, '', location.pathname);
      done();
      if (field && sent === field.form) {
        if (!kept) field.value = '';
        // The player has seen the answer: a tap sends the number for the game as it now is.
        field.form.elements.turns.value = fresh.dataset.turns;
        field.form.elements.stav.value = fresh.dataset.stav;
      }
      var fix = document.querySelector('[data-told] form.fix');
      if (fix && kept && typed && sent.classList.contains('fix')) fix.elements.value.value = typed;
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
      var mine = sending;
      mine.busy = true;
      var stop = mine.stop = new AbortController(), timer = setTimeout(function () { stop.abort(); }, 10000);
      fetch(mine.form.action, { method: 'POST', body: mine.body, cache: 'no-store', signal: stop.signal })
        .then(function (r) {
          return r.text().then(function (text) { return { ok: r.ok, status: r.status, url: r.url, text: text }; });
        })
        .finally(function () { clearTimeout(timer); mine.busy = false; })
        .then(function (answer) {
          if (sending !== mine) return;  // cancelled meanwhile
          note.hidden = true;
          if (answer.ok) return answered(answer);
          done();
          pending('Server to nepřijal (chyba ' + answer.status + '). Zkontroluj list a zkus to znovu.');
        }, function () {
          if (sending !== mine) return;
          pending('Není spojení se serverem. Odešle se to samo, jakmile bude spojení zpět.', true);
          note.hidden = true;  // one message of the lost connection: the one by the form
          retry = setTimeout(attempt, 2000);
        });
    }

    // "35 bodů", "1 bod", "3 body", "3 500 bodů": points as the question names them.
    function points_text(points) {
      var digits = (points < 0n ? -points : points).toString(), grouped = '';
      for (var i = 0; i < digits.length; i += 1) {
        if (i > 0 && (digits.length - i) % 3 === 0) grouped += '\u00a0';
        grouped += digits[i];
      }
      var size = points < 0n ? -points : points;
      var word = size === 1n ? 'bod' : size >= 2n && size <= 4n ? 'body' : 'bodů';
      return (points < 0n ? '-' : '') + grouped + ' ' + word;
    }

    // Asks in place of the form's controls; yes runs `agreed` and sends the form, the way back leaves it as it was.
    function ask(form, text, yes, agreed) {
      var controls = form.querySelector('.turn-row') || form.querySelector('button[type=submit]');
      var box = document.createElement('div'), question = document.createElement('p');
      box.className = 'ask';
      question.setAttribute('role', 'alert');
      question.textContent = text;
      box.append(question);
      function close() {
        box.remove();
        controls.hidden = false;
        asking = false;
      }
      [[yes, 'primary yes'], [number_of(form) ? 'Zpět k číslu' : 'Zpět', 'back']].forEach(function (choice) {
        var button = document.createElement('button');
        button.type = 'button';
        button.className = choice[1];
        button.textContent = choice[0];
        box.append(button);
      });
      box.querySelector('.yes').addEventListener('click', function () {
        close();
        agreed();
        form.requestSubmit();
      });
      box.querySelector('.back').addEventListener('click', function () {
        close();
        var input = number_of(form);
        if (input) { input.focus(); input.select(); }
      });
      asking = true;
      controls.hidden = true;
      controls.after(box);
      box.querySelector('.yes').focus();
    }

    // Whether the form may go as it is; otherwise the question is asked first.
    function sure(form) {
      if (form.elements.stav && form.elements.stav.value === ENDED && !revived) {
        ask(form, 'Hra je ukončená. Opravdu v ní pokračovat?', 'Ano, pokračovat', function () { revived = true; });
        return false;
      }
      var input = number_of(form), text = input ? input.value.trim() : '';
      if (!/^[+-]?\d+$/.test(text) || form.dataset.sure === text) return true;
      var points = BigInt(text);
      if (points % 50n === 0n && points >= 0n && points <= 3000n) return true;
      var fixing = form.classList.contains('fix');
      ask(form, (fixing ? 'Opravdu opravit na ' : 'Opravdu zapsat ') + points_text(points) + '?',
        fixing ? 'Ano, opravit' : 'Ano, zapsat', function () { form.dataset.sure = text; });
      return false;
    }
    window.addEventListener('online', attempt);

    // A number cleared: the page catches up with the game at once.
    if (field) field.addEventListener('input', function () {
      if (!typing() && latest && !sending) show(latest.cloneNode(true));
    });

    entry.addEventListener('submit', function (event) {
      var form = event.target;
      if (sending || asking) { event.preventDefault(); return; }
      if (form.hasAttribute('data-send') && !sure(form)) { event.preventDefault(); return; }
      form.querySelectorAll('button').forEach(function (button) { button.disabled = true; });
      sending = { form: form, body: new URLSearchParams(new FormData(form)), busy: false };
      // Leaving the page (abandoning, a rematch) goes as a plain post.
      if (!form.hasAttribute('data-send')) return;
      event.preventDefault();
      if (field && form === field.form) field.readOnly = true;
      // What the last post was told (refused, stored) is not about this one.
      document.querySelectorAll('[data-told] > :not(#pending)').forEach(function (told) { told.remove(); });
      pending('');
      attempt();
    });

    // A page brought back by Back is loaded anew: it may show an old turn.
    window.addEventListener('pageshow', function (event) { if (event.persisted) location.reload(); });

    live(entry.dataset.panel, 2000, refresh);
  }

  var board = document.getElementById('board'), entry = document.getElementById('entry');
  if (board) (board.dataset.panel ? game_board : idle_board)(board);
  if (entry) entry_page(entry);
})();
