// Quick entry on the entry page: buttons for the usual scores add their points
// to the number field, so a turn of 1 350 is three taps, and one clears it.
// The field stays editable and the server still judges what is sent. Without
// this script the buttons stay hidden and the field works alone. The page
// names the script right after the buttons, so that they show before anything
// below them is laid out: nothing on the page moves when they appear.
(function () {
  var quick = document.getElementById('quick'), field = document.getElementById('value');
  if (!quick || !field) return;

  // Whatever the buttons make counts as typed: the page's refresh treats it so.
  function put(text) {
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }

  quick.addEventListener('click', function (event) {
    var button = event.target.closest('button');
    if (!button) return;
    if (button.dataset.add === undefined) { put(''); return; }
    // A whole number in the field is added to; anything else gives way to the button's points.
    var held = field.value.trim();
    var sum = BigInt(button.dataset.add) + (/^[+-]?\d+$/.test(held) ? BigInt(held) : 0n);
    put(sum.toString());
  });
  quick.hidden = false;
})();
