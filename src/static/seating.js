// The start page's seating. Without this script the ticked known players sit
// first, in the order of their list, and the typed names after them. With it,
// ticked players and typed names take their seats in one list in the order
// they come, the arrows move a seat up or down, and the list's order is the
// order of the post, which is the seating. A fresh name field appears as soon
// as the last one is filled, while the table has room. The start button is
// disabled while its post is on the way, so a double tap sends it once.
// The page names this script at the top of its form and keeps the room of
// what it changes (the hint's other sentence, the seats' numbers): the form
// is marked live before anything in it is drawn, which hides the spare name
// fields at once, and nothing moves when the seating takes over.
(function () {
  var form = document.getElementById('setup');
  if (!form) return;
  form.classList.add('live');
  document.addEventListener('DOMContentLoaded', function () { seating(form); });

  function seating(form) {
    var seats = document.getElementById('seats');
    var pool = document.getElementById('pool'), news = document.getElementById('seating-news');
    if (!seats) return;
    var most = Number(form.dataset.most) || Infinity;
    // The spare fields are for a page without the script, which cannot add any.
    [].forEach.call(seats.querySelectorAll('.spare'), function (li) { li.remove(); });
    var fresh = seats.querySelector('li').cloneNode(true);
    fresh.querySelector('input').value = '';

    function field(li) { return li.querySelector('input[type=text]'); }
    function name(li) { var f = field(li); return f ? f.value.trim() : li.querySelector('.who').textContent; }
    function taken() { return [].filter.call(seats.children, function (li) { return name(li) !== ''; }); }

    function with_arrows(li) {
      var box = document.createElement('span');
      box.className = 'move';
      [['up', '↑'], ['down', '↓']].forEach(function (way) {
        var b = document.createElement('button');
        b.type = 'button';
        b.className = way[0];
        b.textContent = way[1];
        box.appendChild(b);
      });
      li.appendChild(box);
      return li;
    }

    // One empty field last (while there is room), none elsewhere; the arrows
    // and their names match the seats.
    function tidy() {
      [].slice.call(seats.children).forEach(function (li) {
        var f = field(li);
        if (f && f.value.trim() === '' && li !== seats.lastElementChild && f !== document.activeElement) li.remove();
      });
      var full = taken().length >= most, last = seats.lastElementChild;
      if (!full && (!last || name(last) !== '')) seats.appendChild(with_arrows(fresh.cloneNode(true)));
      if (full && last && name(last) === '' && field(last) !== document.activeElement) last.remove();
      if (pool) pool.querySelectorAll('input').forEach(function (box) { box.disabled = full && !box.checked; });
      var list = taken();
      [].forEach.call(seats.children, function (li) {
        var at = list.indexOf(li), up = li.querySelector('.up'), down = li.querySelector('.down');
        li.querySelector('.move').hidden = at < 0;
        up.disabled = at <= 0;
        down.disabled = at < 0 || at === list.length - 1;
        up.setAttribute('aria-label', 'Posunout výš: ' + name(li));
        down.setAttribute('aria-label', 'Posunout níž: ' + name(li));
      });
    }

    function seat(label) {
      var li = with_arrows(document.createElement('li')), last = seats.lastElementChild;
      li.className = 'seat';
      li.insertBefore(label, li.firstChild);
      seats.insertBefore(li, last && name(last) === '' ? last : null);
    }

    function unseat(label) {
      var li = label.parentNode, order = Number(label.dataset.order);
      var after = [].find.call(pool.children, function (other) { return Number(other.dataset.order) > order; });
      pool.insertBefore(label, after || null);
      li.remove();
    }

    function move(li, up) {
      var list = taken(), at = list.indexOf(li), other = list[up ? at - 1 : at + 1];
      if (!other) return;
      if (up) seats.insertBefore(li, other); else seats.insertBefore(other, li);
      tidy();
      var button = li.querySelector(up ? '.up' : '.down');
      (button.disabled ? li.querySelector(up ? '.down' : '.up') : button).focus();
      news.textContent = name(li) + ' sedí na ' + (taken().indexOf(li) + 1) + '. místě.';
    }

    if (pool) {
      [].forEach.call(pool.children, function (label, i) { label.dataset.order = i; });
      // Boxes the browser kept ticked (going back to the page) take their seats first.
      [].slice.call(pool.querySelectorAll('input:checked')).forEach(function (box) { seat(box.closest('label')); });
    }
    [].slice.call(seats.children).forEach(with_arrows);
    tidy();

    form.addEventListener('change', function (event) {
      var box = event.target;
      if (box.type !== 'checkbox') return;
      if (box.checked) seat(box.closest('label')); else unseat(box.closest('label'));
      tidy();
      box.focus();  // moving the box took the focus away
    });
    var start = form.querySelector('button[type=submit]');
    form.addEventListener('submit', function () { start.disabled = true; });
    // A page brought back by Back may be tapped again.
    window.addEventListener('pageshow', function () { start.disabled = false; });
    seats.addEventListener('input', tidy);
    seats.addEventListener('focusout', function () { setTimeout(tidy); });
    seats.addEventListener('click', function (event) {
      var button = event.target.closest('.move button');
      if (button) move(button.closest('li'), button.classList.contains('up'));
    });
  }
})();
