// Lets an end-to-end test use the page as a person would: every 100 ms it reports what the
// page was last given and fetches actions to take (clicks, values, raw commands, scrolling). The
// test's server is the page's own, or the one window.TESK_DRIVER names.
(function () {
  'use strict';
  var seen = { state: null, plugins: null, presets: null, applied: 0, dialogs: 0, token: String(Math.random()) };
  var tesk = window.Tesk || {};
  var landmark = null;     // an element the test painted, to find the page on the screen
  // The page asks its questions itself; a browser dialog would stop it until answered.
  window.confirm = window.alert = window.prompt = function () { seen.dialogs++; return null; };

  function rectOf(e) {
    var r = e.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
  }

  ['applyState', 'setPluginList', 'setPresetList'].forEach(function (name) {
    var original = tesk[name];
    if (!original) return;
    tesk[name] = function (a, b) {
      if (name === 'applyState') { seen.state = a; seen.applied++; }
      if (name === 'setPluginList') seen.plugins = { version: a, entries: b };
      if (name === 'setPresetList') seen.presets = { version: a, names: b };
      return original.apply(this, arguments);
    };
  });

  function act(a) {
    var target = a.selector ? document.querySelector(a.selector) : null;
    if (a.selector && !target) { seen.missing = a.selector; return; }
    if ('value' in a) { target.value = a.value; target.dispatchEvent(new Event('input')); target.dispatchEvent(new Event('change')); }
    if ('checked' in a) { target.checked = a.checked; target.dispatchEvent(new Event('change')); }
    if (a.click) target.click();
    if (a.landmark) {
      if (landmark && landmark !== target) landmark.removeAttribute('style');
      landmark = target;
    }
    if (a.style) target.setAttribute('style', a.style);
    if (a.queue) (window.TESK_cmdQueue = window.TESK_cmdQueue || []).push(a.queue);
    if (a.go) window.location.href = a.go;
    if ('scroll' in a) window.scrollTo(0, a.scroll);
    if (a.scrollIntoView) target.scrollIntoView({ block: 'start' });
  }

  function tick() {
    seen.native = !!window.TESK_native;
    seen.origin = window.location.origin;
    seen.slotRect = tesk.getSlotRect ? tesk.getSlotRect() : null;
    // The expanded slot's controls, and a landmark the test paints to find the page on screen.
    seen.controls = Array.prototype.map.call(
      document.querySelectorAll('.slot.expanded button, .slot.expanded input, .slot.expanded select'),
      function (e) { var r = rectOf(e); r.name = e.className || e.tagName; return r; });
    seen.slotBoxes = Array.prototype.map.call(document.querySelectorAll('.slot'), rectOf);
    seen.landmark = landmark && document.contains(landmark) ? rectOf(landmark) : null;
    seen.scrollY = Math.round(window.scrollY);
    seen.windowHeight = window.innerHeight;
    fetch((window.TESK_DRIVER || '') + '/drive?' + encodeURIComponent(JSON.stringify(seen)))
      .then(function (r) { return r.json(); })
      .then(function (actions) { actions.forEach(act); })
      .catch(function () {})
      .then(function () { setTimeout(tick, 100); });
  }
  tick();
})();
