// Tesk's editor page: a plain view of the chain with a button for every command. Tesk pushes its
// whole state into window.Tesk.applyState every 60 ms and takes window.TESK_cmdQueue out in
// the same script; names only ever reach the page's text through textContent.

// Where the expanded slot's own plug-in editor goes. Tesk shows that editor in a native window
// over the page, at the rectangle getSlotRect reports, at the editor's own size ("edW" x "edH");
// the page keeps a box of exactly that size below the slot's controls, so the editor covers
// nothing of the page but its own box. Pure rules, without the document, so they can be tried
// on their own.
window.TeskLayout = (function () {
  'use strict';

  var PLACEHOLDER_HEIGHT = 160;    // until the editor's size is known
  var LEAST_FIT_HEIGHT = 240;      // the least a resizable editor is asked to shrink to
  var FIT_MARGIN = 12;

  // The CSS size of the editor's box: the editor's own size once it is known.
  function editorBox(slot) {
    if (slot && slot.hasEditor && slot.edW > 0 && slot.edH > 0)
      return { width: slot.edW, height: slot.edH, sized: true };
    return { width: 0, height: PLACEHOLDER_HEIGHT, sized: false };
  }

  // The tallest the editor may be: what the window can show below the slot's controls once the
  // slot is scrolled to the top. It does not depend on where the slot is scrolled to, so an
  // expanded slot near the bottom of the window is not squeezed; the page scrolls instead.
  function fitHeight(windowHeight, controlsHeight) {
    return Math.max(LEAST_FIT_HEIGHT, Math.round(windowHeight - controlsHeight - FIT_MARGIN));
  }

  // The rectangle reported for the editor, from the box's inner area in window coordinates.
  function slotRect(inner, windowHeight, controlsHeight) {
    return { x: Math.round(inner.left), y: Math.round(inner.top),
             width: Math.round(inner.width), height: Math.round(inner.height),
             maxH: fitHeight(windowHeight, controlsHeight) };
  }

  return { editorBox: editorBox, fitHeight: fitHeight, slotRect: slotRect };
})();

(function () {
  'use strict';

  // The rules above are all a page without a document (a test's script engine) gets.
  if (typeof document === 'undefined') return;

  var layout = window.TeskLayout;

  var state = null;
  var plugins = { version: -1, entries: [] };
  var presetNames = [];
  var deleteAsked = null;      // the preset whose deletion waits for an answer
  var lastFolders = '';

  function $(id) { return document.getElementById(id); }

  function send(cmd) {
    // Tesk swaps the queue for a new array on every push, so look it up each time.
    if (!Array.isArray(window.TESK_cmdQueue)) window.TESK_cmdQueue = [];
    window.TESK_cmdQueue.push(cmd);
  }

  function el(tag, props, children) {
    var e = document.createElement(tag);
    if (props) Object.keys(props).forEach(function (k) {
      if (k === 'text') e.textContent = props[k];
      else if (k === 'cls') e.className = props[k];
      else if (k.slice(0, 2) === 'on') e.addEventListener(k.slice(2), props[k]);
      else e.setAttribute(k, props[k]);
    });
    (children || []).forEach(function (c) { if (c) e.appendChild(c); });
    return e;
  }

  function button(text, cls, onclick, title) {
    return el('button', { text: text, cls: cls, onclick: onclick, title: title || '' });
  }

  function setText(node, text) { if (node.textContent !== text) node.textContent = text; }

  function setValueUnlessEditing(input, value) {
    if (document.activeElement !== input && String(input.value) !== String(value)) input.value = value;
  }

  function db(x) { return (x >= 0 ? '+' : '') + Number(x).toFixed(1) + ' dB'; }

  // ---- slots ---------------------------------------------------------------------------------

  function buildSlot(id) {
    var li = el('li', { cls: 'slot', 'data-id': id });
    var bandBox = function (cls, label) {
      return el('label', {}, [el('input', { type: 'checkbox', cls: cls }), document.createTextNode(' ' + label)]);
    };
    li.appendChild(el('div', { cls: 'line' }, [
      el('span', { cls: 'position' }), el('span', { cls: 'name' }), el('span', { cls: 'maker' }),
      el('span', { cls: 'tag' }), el('span', { cls: 'preset' }), el('span', { cls: 'phase' }),
      el('span', { cls: 'trim' })
    ]));
    li.appendChild(el('div', { cls: 'message' }));
    li.appendChild(el('div', { cls: 'line' }, [
      button('Roll again', 'roll', function () { send({ type: 'roll', slot: id }); }),
      el('label', {}, [el('input', { type: 'checkbox', cls: 'bypass', onchange: function (e) {
        send({ type: 'bypass', slot: id, on: e.target.checked }); } }), document.createTextNode(' Bypass')]),
      button('↑', 'up', function () { send({ type: 'move', slot: id, dir: -1 }); }, 'Move earlier'),
      button('↓', 'down', function () { send({ type: 'move', slot: id, dir: 1 }); }, 'Move later'),
      button('Expand', 'expand', function () {
        send({ type: 'expand', slot: state && state.expanded === id ? 0 : id }); }),
      button('Remove', 'remove', function () { send({ type: 'remove', slot: id }); })
    ]));
    li.appendChild(el('div', { cls: 'line bands' }, [
      document.createTextNode('Bands:'), bandBox('band-low', 'low'), bandBox('band-mid', 'mid'), bandBox('band-high', 'high'),
      el('input', { type: 'number', cls: 'lo', min: 20, max: 20000, step: 1, title: 'Low crossover (Hz)' }),
      el('input', { type: 'number', cls: 'hi', min: 20, max: 20000, step: 1, title: 'High crossover (Hz)' }),
      el('select', { cls: 'slope', title: 'Slope' }, [6, 12, 24].map(function (v) {
        return el('option', { value: v, text: v + ' dB/oct' }); })),
      button('Apply', 'apply-bands', function () { sendBands(li, id); }),
      el('label', {}, [document.createTextNode('Solo '), el('select', { cls: 'solo', onchange: function (e) {
        send({ type: 'solo', slot: id, band: Number(e.target.value) }); } },
        [['0', 'none'], ['1', 'low'], ['2', 'mid'], ['3', 'high']].map(function (o) {
          return el('option', { value: o[0], text: o[1] }); }))])
    ]));
    li.appendChild(el('div', { cls: 'editor-area', text: 'The plug-in\'s own editor shows here.' }));
    return li;
  }

  function sendBands(li, id) {
    var q = function (c) { return li.querySelector('.' + c); };
    var mask = (q('band-low').checked ? 1 : 0) | (q('band-mid').checked ? 2 : 0) | (q('band-high').checked ? 4 : 0);
    send({ type: 'bands', slot: id, lo: Math.round(Number(q('lo').value) || 200),
           hi: Math.round(Number(q('hi').value) || 2000), mask: mask, slope: Number(q('slope').value) });
  }

  function updateSlot(li, s, position, count) {
    var q = function (c) { return li.querySelector('.' + c); };
    li.className = 'slot ' + s.phase + (s.bypassed ? ' bypassed' : '') + (state.expanded === s.id ? ' expanded' : '');
    setText(q('position'), (position + 1) + '.');
    setText(q('name'), s.name || (s.phase === 'rolling' ? 'Rolling…' : '(empty)'));
    setText(q('maker'), s.maker);
    setText(q('tag'), s.tag);
    setText(q('preset'), s.name ? 'preset: ' + s.preset : '');
    setText(q('phase'), s.arriving ? 'arriving' : s.phase);
    setText(q('trim'), s.name ? 'trim ' + db(s.trim) : '');
    setText(q('message'), s.message);
    q('bypass').checked = s.bypassed;
    q('up').disabled = position === 0;
    q('down').disabled = position === count - 1;
    setText(q('expand'), state.expanded === s.id ? 'Collapse' : 'Expand');
    if (document.activeElement === null || !li.querySelector('.bands').contains(document.activeElement)) {
      q('band-low').checked = (s.bands & 1) !== 0;
      q('band-mid').checked = (s.bands & 2) !== 0;
      q('band-high').checked = (s.bands & 4) !== 0;
      setValueUnlessEditing(q('lo'), Math.round(s.bandLo));
      setValueUnlessEditing(q('hi'), Math.round(s.bandHi));
      setValueUnlessEditing(q('slope'), s.slope);
      setValueUnlessEditing(q('solo'), s.solo);
    }
    sizeEditorArea(q('editor-area'), s);
  }

  function sizeEditorArea(area, s) {
    area.hidden = state.expanded !== s.id;
    var box = layout.editorBox(s);
    var width = box.sized ? box.width + 'px' : '';
    var height = box.height + 'px';
    if (area.style.width !== width) area.style.width = width;
    if (area.style.height !== height) area.style.height = height;
    area.classList.toggle('sized', box.sized);
  }

  function renderSlots() {
    var list = $('slots');
    var byId = {};
    Array.prototype.forEach.call(list.children, function (li) { byId[li.getAttribute('data-id')] = li; });
    state.slots.forEach(function (s, i) {
      var li = byId[s.id] || buildSlot(s.id);
      delete byId[s.id];
      if (list.children[i] !== li) list.insertBefore(li, list.children[i] || null);
      updateSlot(li, s, i, state.slots.length);
    });
    Object.keys(byId).forEach(function (id) { list.removeChild(byId[id]); });
    $('empty-chain').hidden = state.slots.length > 0;
  }

  // ---- lists ---------------------------------------------------------------------------------

  function renderPickTargets() {
    var select = $('pick-target');
    var wanted = ['0'].concat(state.slots.map(function (s) { return String(s.id); }));
    var have = Array.prototype.map.call(select.options, function (o) { return o.value; });
    if (wanted.join() === have.join()) return;
    var chosen = select.value;
    while (select.options.length > 1) select.remove(1);
    state.slots.forEach(function (s, i) {
      select.appendChild(el('option', { value: s.id, text: 'slot ' + (i + 1) + (s.name ? ' (' + s.name + ')' : '') }));
    });
    select.value = wanted.indexOf(chosen) >= 0 ? chosen : '0';
  }

  function renderPlugins() {
    var filter = $('filter').value.trim().toLowerCase();
    var list = $('plugin-list');
    list.textContent = '';
    plugins.entries.forEach(function (p, index) {
      var text = [p.name, p.maker, p.tag].join(' ').toLowerCase();
      if (filter && text.indexOf(filter) < 0) return;
      list.appendChild(el('li', {}, [
        button('Pick', 'pick', function () {
          send({ type: 'pick', slot: Number($('pick-target').value), index: index, listVersion: plugins.version });
        }),
        el('span', { cls: 'name', text: p.name }), el('span', { cls: 'maker', text: p.maker }),
        el('span', { cls: 'tag', text: p.tag })
      ]));
    });
  }

  // Deleting a preset asks first, on the page itself: its Delete button turns into the question.
  function renderPresets() {
    var list = $('preset-list');
    list.textContent = '';
    if (presetNames.indexOf(deleteAsked) < 0) deleteAsked = null;
    presetNames.forEach(function (name) {
      var controls = name === deleteAsked
        ? [el('span', { cls: 'question', text: 'Delete this preset?' }),
           button('Delete', 'confirm-delete', function () {
             deleteAsked = null;
             send({ type: 'deletePreset', name: name });
             renderPresets();
           }),
           button('Keep', 'keep', function () { deleteAsked = null; renderPresets(); })]
        : [button('Load', 'load', function () { send({ type: 'loadPreset', name: name }); }),
           button('Delete', 'delete', function () { deleteAsked = name; renderPresets(); })];
      list.appendChild(el('li', {}, [el('span', { cls: 'name', text: name })].concat(controls)));
    });
  }

  function renderFolders() {
    var scan = state.scan;
    var missing = scan.missing || [];
    $('use-standard').checked = scan.useStandard;
    var standard = $('standard-folders');
    standard.textContent = '';
    scan.standard.forEach(function (f) {
      standard.appendChild(el('li', { cls: scan.useStandard ? '' : 'off' }, [el('span', { text: f })]));
    });
    var extra = $('extra-folders');
    extra.textContent = '';
    scan.extra.forEach(function (f) {
      extra.appendChild(el('li', {}, [
        el('span', { cls: missing.indexOf(f) >= 0 ? 'missing' : '', text: f }),
        button('Remove', 'remove-folder', function () { send({ type: 'removeScanFolder', path: f }); })
      ]));
    });
  }

  // ---- the bridge ----------------------------------------------------------------------------

  function applyState(s) {
    state = s;
    var phase = $('phase');
    phase.className = 'badge ' + s.phase;
    setText(phase, s.phase);
    setText($('count'), s.slots.length + ' / ' + s.maxSlots + ' slots');
    $('notice').hidden = !s.message;
    setText($('notice'), s.message);
    $('audio-notice').hidden = !s.audioNotice;
    setText($('audio-notice'), s.audioNotice || '');
    $('outside').hidden = true;

    $('match-on').checked = s.match.on;
    setText($('match-state'), s.match.on
      ? s.match.state + (s.match.settling ? ' (settling)' : '') + ', trim ' + db(s.match.trim)
        + ', in ' + db(s.match.in) + ', out ' + db(s.match.out)
      : 'off');

    renderSlots();
    renderPickTargets();

    var l = s.list;
    setText($('list-status'), plugins.version < 0 ? '' :
      l.count + ' plug-in(s)' + (l.scanning ? ', looking through ' + l.remaining + ' more bundle(s)…' : ''));
    $('no-plugins').hidden = !(plugins.version >= 0 && l.count === 0 && !l.scanning);
    setText($('preset-status'), s.presets.count + ' saved');

    // Folder lists rebuild only when they change, so their buttons stay under the pointer.
    var folders = JSON.stringify(s.scan);
    if (folders !== lastFolders) { lastFolders = folders; renderFolders(); }
  }

  // Asked on every tick, so a scroll or a new window size reaches the editor on the next one.
  function getSlotRect() {
    if (!state || !state.expanded) return null;
    var li = document.querySelector('.slot[data-id="' + state.expanded + '"]');
    var area = li && li.querySelector('.editor-area');
    if (!area || area.hidden) return null;
    var r = area.getBoundingClientRect();
    var inner = { left: r.left + area.clientLeft, top: r.top + area.clientTop,
                  width: area.clientWidth, height: area.clientHeight };
    return layout.slotRect(inner, window.innerHeight, inner.top - li.getBoundingClientRect().top);
  }

  window.Tesk = {
    applyState: applyState,
    getSlotRect: getSlotRect,
    getContentSize: function () { return null; },
    setPluginList: function (version, entries) {
      plugins = { version: version, entries: entries };
      $('list-tools').hidden = false;
      renderPlugins();
    },
    setPresetList: function (version, names) { presetNames = names; renderPresets(); }
  };
  window.TESK_cmdQueue = window.TESK_cmdQueue || [];
  window.TeskPage = { send: send };

  // ---- controls ------------------------------------------------------------------------------

  $('roll-new').addEventListener('click', function () { send({ type: 'roll', slot: 0 }); });
  $('match-on').addEventListener('change', function (e) { send({ type: 'match', on: e.target.checked }); });
  $('recalibrate').addEventListener('click', function () { send({ type: 'recalibrate' }); });
  $('list').addEventListener('click', function () { send({ type: 'list' }); });
  $('filter').addEventListener('input', renderPlugins);
  $('presets-show').addEventListener('click', function () { send({ type: 'presets' }); });
  $('save-preset').addEventListener('click', function () {
    var name = $('preset-name').value.trim();
    if (name) { send({ type: 'savePreset', name: name }); send({ type: 'presets' }); }
  });
  $('use-standard').addEventListener('change', function (e) { send({ type: 'useStandardFolders', on: e.target.checked }); });
  $('add-folder').addEventListener('click', function () { send({ type: 'addScanFolder' }); });
  $('rescan').addEventListener('click', function () { send({ type: 'rescan' }); });

  // The space key belongs to a host's transport unless the user is typing.
  document.addEventListener('keydown', function (e) {
    var t = e.target && e.target.tagName;
    if (e.key === ' ' && t !== 'INPUT' && t !== 'TEXTAREA' && t !== 'SELECT' && t !== 'BUTTON') {
      e.preventDefault();
      send({ type: 'hostSpace' });
    }
  });

  setTimeout(function () { if (!window.TESK_native) $('outside').hidden = false; }, 1500);
})();
