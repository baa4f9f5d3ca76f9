// The page: its three views over Tapefab (tapefab.js).  Make a tape from
// a binary-load file, play it into the machine, check a recording.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const state = {
    file: null,        // {name, bytes} of the binary-load file
    tape: null,        // {name, image} of the CAS image made or opened
    rendered: null,    // Tapefab.render's result for the tape
    player: null,      // see Player
    scan: null,        // the last check's result
  };
  window.tapefabPage = state;  // for the tests and the curious

  function human(n) {
    return n.toLocaleString('en') + ' bytes';
  }

  function clock(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  function setlink(link, bytes, name, type, what) {
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    link.textContent = 'Download ' + name + ' (' + human(bytes.length) + ')';
    link.setAttribute('aria-label', 'Download ' + what + ' ' + name);
    link.hidden = false;
  }

  function showmessages(list, lines) {
    list.textContent = '';
    for (const line of lines) {
      const li = document.createElement('li');
      li.textContent = line;
      li.className = /warning/i.test(line) ? 'warning' : 'error';
      list.appendChild(li);
    }
  }

  // Drag and drop onto a drop zone goes to its file input's handler.
  function dropzone(zone, handle) {
    zone.addEventListener('dragover', (e) => {
      e.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (e) => {
      e.preventDefault();
      zone.classList.remove('over');
      if (e.dataTransfer.files.length) handle(e.dataTransfer.files[0]);
    });
  }

  async function readfile(file) {
    return { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
  }

  // ---- 1. Make a tape ----

  function options() {
    const words = [];
    for (const box of document.querySelectorAll('#make input[data-opt]'))
      if (box.checked) words.push(box.dataset.opt);
    const at = $('opt-a').value.trim();
    if (at !== '') words.push('/a=' + at);
    return words;
  }

  function showcommand() {
    const name = state.file ? state.file.name : 'FILE.xex';
    $('make-cmd').textContent = ['tapefab', name, Tapefab.casname(name)]
      .concat(options()).join(' ');
  }

  let making = 0;
  async function make() {
    if (!state.file) return;
    const run = ++making;
    $('make-go').disabled = true;
    $('make-stop').hidden = false;
    $('make-progress').hidden = false;
    $('make-result').hidden = false;
    $('make-listing').textContent = '';
    $('make-messages').textContent = '';
    $('cas-link').hidden = true;
    $('wav-link').hidden = true;
    let r;
    try {
      r = await Tapefab.make(state.file.bytes, state.file.name, options());
    } catch (err) {
      if (run === making) showmessages($('make-messages'), [String(err.message)]);
      return;
    } finally {
      if (run === making) {
        $('make-go').disabled = false;
        $('make-stop').hidden = true;
        $('make-progress').hidden = true;
      }
    }
    if (run !== making) return;
    $('make-listing').textContent = r.lines.join('\n');
    showmessages($('make-messages'), r.messages);
    if (r.status !== 0) {
      notape();  // the tape of an earlier file is not this one's
      return;
    }
    setlink($('cas-link'), r.image, r.casname, 'application/octet-stream', 'the CAS image');
    settape(r.casname, r.image);
  }

  async function choosexex(file) {
    state.file = await readfile(file);
    showcommand();
    make();
  }

  $('xex-file').addEventListener('change', (e) => {
    if (e.target.files.length) choosexex(e.target.files[0]);
  });
  dropzone($('make-drop'), choosexex);
  for (const input of document.querySelectorAll('#make fieldset input'))
    input.addEventListener('change', () => {
      showcommand();
      if (state.file) make();
    });
  $('make-go').addEventListener('click', make);
  $('make-stop').addEventListener('click', () => {
    ++making;
    Tapefab.cancel();
    $('make-go').disabled = false;
    $('make-stop').hidden = true;
    $('make-progress').hidden = true;
    showmessages($('make-messages'), ['Stopped']);
  });

  // ---- 2. Play ----

  function wavoptions() {
    return {
      rate: Number($('wav-rate').value),
      bits: Number($('wav-bits').value),
      channels: Number($('wav-channels').value),
      amplitude: Math.min(100, Math.max(1, Math.round(Number($('wav-amp').value) || 50))),
      invert: $('wav-invert').checked,
    };
  }

  let rendering = 0;
  function notape() {
    ++rendering;
    state.tape = null;
    state.rendered = null;
    if (state.player) state.player.close();
    state.player = null;
    $('player').hidden = true;
    $('play-progress').hidden = true;
  }

  async function settape(name, image) {
    notape();
    const run = rendering;
    state.tape = { name, image };
    const o = wavoptions();
    $('play-messages').textContent = '';
    $('play-progress').hidden = false;
    $('play-progress').value = 0;
    o.onprogress = (d) => { if (run === rendering) $('play-progress').value = d; };
    let r;
    try {
      r = await Tapefab.render(image, name, o);
    } catch (err) {
      if (run === rendering) showmessages($('play-messages'), [String(err.message)]);
      return;
    } finally {
      if (run === rendering) $('play-progress').hidden = true;
    }
    if (run !== rendering) return;  // another tape or other options since
    state.rendered = r;
    showmessages($('play-messages'), r.lines);
    if (r.status !== 0) return;
    setlink($('wav-link'), r.wav, r.wavname, 'audio/wav', 'the tape as audio');
    state.player = new Player(r);
    $('player').hidden = false;
  }

  for (const id of ['wav-channels', 'wav-rate', 'wav-bits', 'wav-amp', 'wav-invert'])
    $(id).addEventListener('change', () => {
      if (state.tape) settape(state.tape.name, state.tape.image);
    });

  $('cas-file').addEventListener('change', async (e) => {
    if (!e.target.files.length) return;
    const f = await readfile(e.target.files[0]);
    settape(f.name, f.bytes);
  });

  // Plays the rendered samples through Web Audio; the position and the
  // tape's map follow it.  An AudioBufferSourceNode plays on the audio
  // thread, so a busy or throttled page (in the background, screen off)
  // does not make it stutter; a wake lock keeps the screen on where the
  // browser allows.
  class Player {
    constructor(rendered) {
      this.r = rendered;
      this.offset = 0;       // seconds into the tape when not playing
      this.source = null;
      this.context = null;
      this.wakelock = null;
      this.total = rendered.samples[0].length / rendered.rate;
      this.drawmap();
      this.show();
    }

    drawmap() {
      const list = $('play-map');
      list.textContent = '';
      this.items = [];
      for (const c of this.r.map) {
        const li = document.createElement('li');
        // Where its bytes start, after the tone before it.
        li.textContent = 'Tape file ' + c.file + ', record ' + c.record +
          (c.eof ? ' (end of file)' : '') + ': ' + c.bytes + ' bytes at ' +
          clock(c.start / this.r.rate + c.gap / 1000);
        // A tape file can be played again from its start (its leader):
        // the program's file after a load that failed in it.
        if (c.record === 1) {
          const b = document.createElement('button');
          b.type = 'button';
          b.className = 'from';
          b.textContent = 'Play from here';
          b.setAttribute('aria-label', 'Play from the start of tape file ' + c.file);
          b.addEventListener('click', () => this.seek(c.start / this.r.rate, true));
          li.appendChild(document.createTextNode(' '));
          li.appendChild(b);
        }
        list.appendChild(li);
        this.items.push(li);
      }
    }

    // Moves to `seconds` into the tape; plays from there when `play` or
    // when playing.
    seek(seconds, play) {
      const playing = !!this.source;
      this.pause();
      this.offset = Math.max(0, Math.min(this.total, seconds));
      this.buttons();
      this.show();
      if (play || playing) this.play();
    }

    position() {
      if (!this.source) return this.offset;
      return Math.min(this.total, this.offset + this.context.currentTime - this.started);
    }

    buffer() {
      if (this.audiobuffer) return this.audiobuffer;
      const s = this.r.samples;
      const b = this.context.createBuffer(s.length, s[0].length, this.r.rate);
      for (let c = 0; c < s.length; ++c) b.copyToChannel(s[c], c);
      this.audiobuffer = b;
      return b;
    }

    async play() {
      if (this.source) return;
      if (!this.context) {
        const Context = window.AudioContext || window.webkitAudioContext;
        // At the tape's own rate: the browser resamples once, for the
        // output device, if it must.
        this.context = new Context({ sampleRate: this.r.rate, latencyHint: 'playback' });
        this.context.onstatechange = () => {
          if (this.source && this.context.state !== 'running')
            $('play-now').textContent = 'The browser paused the audio (' +
              this.context.state + '): press Play to go on';
        };
      }
      if (this.offset >= this.total) this.offset = 0;
      await this.context.resume();
      const source = this.context.createBufferSource();
      source.buffer = this.buffer();
      source.connect(this.context.destination);
      source.onended = () => {
        if (this.source !== source) return;
        this.offset = this.position();
        this.source = null;
        this.buttons();
        this.show();
        this.release();
      };
      this.started = this.context.currentTime;
      source.start(0, this.offset);
      this.source = source;
      this.buttons();
      this.keepawake();
      this.mediasession();
      this.tick();
    }

    pause() {
      if (!this.source) return;
      this.offset = this.position();
      const s = this.source;
      this.source = null;
      s.stop();
      this.buttons();
      this.show();
      this.release();
    }

    stop() {
      this.pause();
      this.offset = 0;
      this.buttons();
      this.show();
    }

    // Done with: browsers allow only a few audio contexts at a time.
    close() {
      this.stop();
      if (this.context) this.context.close();
      this.context = null;
    }

    buttons() {
      $('play-go').disabled = !!this.source;
      $('play-pause').disabled = !this.source;
      $('play-stop').disabled = !this.source && this.offset === 0;
      $('play-go').textContent = this.offset > 0 && !this.source ? 'Resume' : 'Play';
    }

    tick() {
      this.show();
      if (this.source) setTimeout(() => this.tick(), 250);
    }

    show() {
      const t = this.position();
      const sample = t * this.r.rate;
      let current = -1;
      for (let i = 0; i < this.r.map.length; ++i)
        if (this.r.map[i].start <= sample) current = i;
      this.items.forEach((li, i) => {
        if (i === current) li.setAttribute('aria-current', 'true');
        else li.removeAttribute('aria-current');
      });
      const c = this.r.map[current];
      const record = c ? 'tape file ' + c.file + ', record ' + c.record : '';
      const where = !c ? 'the start'
        : sample < c.start + c.gap * this.r.rate / 1000
          ? (c.record === 1 ? 'the leader of tape file ' + c.file : 'the gap before ' + record)
          : sample < c.end ? record : record + ' done';
      $('play-where').value = this.total ? t / this.total : 0;
      $('play-where').setAttribute('aria-valuetext', clock(t) + ' of ' + clock(this.total));
      const mode = this.source ? 'Playing ' : t > 0 ? 'Paused at ' : 'Stopped at ';
      $('play-now').textContent = mode + clock(t) + ' of ' + clock(this.total) + ', ' +
        clock(this.total - t) + ' left: ' + where;
      // Said by a screen reader when the state or the record changes, not
      // at every tick.
      const news = mode.replace(/ (at )?$/, '') + ', ' + (c ? 'tape file ' + c.file + ', record ' + c.record : 'the leader');
      if (news !== this.said) {
        this.said = news;
        $('play-said').textContent = news;
      }
      if (this.source && c && this.items[current].scrollIntoView &&
          document.visibilityState === 'visible' && this.shown !== current) {
        this.shown = current;
        this.items[current].scrollIntoView({ block: 'nearest' });
      }
    }

    async keepawake() {
      try {
        if (navigator.wakeLock && !this.wakelock)
          this.wakelock = await navigator.wakeLock.request('screen');
      } catch (err) {
        this.wakelock = null;  // not allowed here: the hint says so
      }
    }

    release() {
      if (this.wakelock) this.wakelock.release().catch(() => {});
      this.wakelock = null;
    }

    mediasession() {
      if (!('mediaSession' in navigator)) return;
      try {
        navigator.mediaSession.metadata = new MediaMetadata({ title: state.tape.name, artist: 'tapefab' });
        navigator.mediaSession.setActionHandler('play', () => this.play());
        navigator.mediaSession.setActionHandler('pause', () => this.pause());
        navigator.mediaSession.setActionHandler('stop', () => this.stop());
      } catch (err) { /* not offered by this browser */ }
    }
  }
  state.Player = Player;

  $('play-go').addEventListener('click', () => state.player && state.player.play());
  $('play-pause').addEventListener('click', () => state.player && state.player.pause());
  $('play-stop').addEventListener('click', () => state.player && state.player.stop());
  document.addEventListener('visibilitychange', () => {
    // A wake lock ends when the page is hidden; take it again on return.
    if (document.visibilityState === 'visible' && state.player && state.player.source)
      state.player.keepawake();
  });

  // ---- 3. Check a cassette ----

  async function check(recording) {
    $('check-result').hidden = false;
    $('check-progress').hidden = false;
    $('check-stop').hidden = false;
    $('check-progress').removeAttribute('value');
    $('check-verdict').textContent = 'Checking…';
    $('check-verdict').className = '';
    $('check-table').tBodies[0].textContent = '';
    $('check-summary').textContent = '';
    $('check-messages').textContent = '';
    $('check-head').textContent = '';
    $('scan-link').hidden = true;
    const compare = $('rec-compare').checked && state.tape;
    let r;
    try {
      r = await Tapefab.scan(recording, {
        channel: Number($('rec-channel').value),
        image: compare ? state.tape.image : null,
        imagename: compare ? state.tape.name : '',
        recorder: $('rec-model').checked ? 'nominal' : '',
        onprogress: (d) => { $('check-progress').value = d; },
      });
    } catch (err) {
      $('check-verdict').textContent = '';
      showmessages($('check-messages'), [String(err.message)]);
      return;
    } finally {
      $('check-progress').hidden = true;
      $('check-stop').hidden = true;
    }
    state.scan = r;
    if (r.status === 1) {
      $('check-verdict').textContent = '';
      showmessages($('check-messages'), r.lines);
      return;
    }
    const pass = r.status === 0;
    $('check-verdict').textContent = pass ? 'PASS' : 'FAIL';
    $('check-verdict').className = pass ? 'pass' : 'fail';
    const model = r.lines[1] && r.lines[1].startsWith('through recorder model ');
    $('check-head').textContent = r.lines.slice(0, model ? 2 : 1).join('\n');
    const body = $('check-table').tBodies[0];
    // The cells and what counts against the check are the core's
    // (web/tapefab_web.cpp, rowcells), as tapescan prints them.
    for (const row of r.rows) {
      const tr = document.createElement('tr');
      const head = row.kind !== 'signal';
      row.cells.forEach((text, i) => {
        const td = document.createElement(i === 1 && head ? 'th' : 'td');
        if (i === 1 && head) td.scope = 'row';
        td.textContent = String(text);
        if (i === 7) td.className = 'status';
        tr.appendChild(td);
      });
      if (row.bad) tr.className = 'bad';
      body.appendChild(tr);
    }
    let last = 0;
    r.lines.forEach((l, i) => { if (l.startsWith('  ') || l.startsWith('file ')) last = i; });
    $('check-summary').textContent = r.lines.slice(Math.max(model ? 2 : 1, last + 1)).join('\n');
    showmessages($('check-messages'), r.warnings);
    const name = recording.name.replace(/\.[^.]*$/, '') + '.cas';
    setlink($('scan-link'), r.cas, name, 'application/octet-stream', 'the digitised image');
  }

  async function chooserecording(file) {
    $('check-result').hidden = false;
    $('check-verdict').textContent = 'Reading ' + file.name + '…';
    let recording;
    try {
      recording = await Tapefab.decode(await file.arrayBuffer(), file.name);
    } catch (err) {
      $('check-verdict').textContent = '';
      showmessages($('check-messages'), [String(err.message)]);
      return;
    }
    check(recording);
  }

  $('check-stop').addEventListener('click', () => Tapefab.cancel());

  $('rec-file').addEventListener('change', (e) => {
    if (e.target.files.length) chooserecording(e.target.files[0]);
  });
  dropzone($('check-drop'), chooserecording);

  // Recording: the raw samples, with the browser's voice processing off.
  let recorder = null;
  $('rec-go').addEventListener('click', async () => {
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 2 },
      });
    } catch (err) {
      showmessages($('check-messages'), ['Cannot record: ' + err.message]);
      $('check-result').hidden = false;
      return;
    }
    const context = new AudioContext();
    const input = context.createMediaStreamSource(stream);
    // The input's own channels (a line input may have two, a phone's
    // microphone has one).
    const track = stream.getAudioTracks()[0];
    const settings = track && track.getSettings ? track.getSettings() : {};
    const channels = Math.min(2, Math.max(1, settings.channelCount || 1));
    const node = context.createScriptProcessor(4096, channels, channels);
    const blocks = [];
    for (let c = 0; c < channels; ++c) blocks.push([]);
    let frames = 0;
    node.onaudioprocess = (e) => {
      for (let c = 0; c < channels; ++c) blocks[c].push(new Float32Array(e.inputBuffer.getChannelData(c)));
      frames += e.inputBuffer.length;
      $('rec-time').textContent = 'Recording: ' + clock(frames / context.sampleRate);
    };
    input.connect(node);
    node.connect(context.destination);
    recorder = { stream, context, node, blocks, channels, frames: () => frames };
    $('rec-go').disabled = true;
    $('rec-stop').disabled = false;
    $('rec-stop').focus();
  });
  $('rec-stop').addEventListener('click', () => {
    if (!recorder) return;
    const r = recorder;
    recorder = null;
    r.node.disconnect();
    r.stream.getTracks().forEach((t) => t.stop());
    const channels = r.blocks.map((list) => {
      const all = new Float32Array(list.reduce((n, b) => n + b.length, 0));
      let at = 0;
      for (const b of list) { all.set(b, at); at += b.length; }
      return all;
    });
    const rate = r.context.sampleRate;
    r.context.close();
    $('rec-go').disabled = false;
    $('rec-stop').disabled = true;
    $('rec-time').textContent = '';
    check({ name: 'recording', rate, channels, description: 'microphone' });
  });

  // ---- Start ----
  showcommand();
  // Served from a host, the page keeps its files for use offline.
  if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol))
    navigator.serviceWorker.register('sw.js').catch(() => {});
  Tapefab.load().then((version) => {
    // Milliseconds from the page's navigation to the core ready to run.
    state.readyms = performance.now();
    $('core-status').textContent = 'Ready (tapefab ' + version + ').';
    $('make-go').disabled = false;
    document.documentElement.dataset.ready = 'yes';
  }, (err) => {
    $('core-status').textContent = 'The tools could not start: ' + err.message;
  });
})();
