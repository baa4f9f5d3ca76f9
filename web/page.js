// The page: its three views over Tapefab (tapefab.js).  Make a tape from
// a binary-load file, play it into the machine, check a recording.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const state = {
    file: null,        // {name, bytes} of the binary-load file
    tape: null,        // {name, image} of the CAS image made or opened
    rendered: null,    // the tape open to play (Tapefab.open)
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

  // `bytes`: a Uint8Array or a Blob.
  function setlink(link, bytes, name, type, what) {
    if (link.href) URL.revokeObjectURL(link.href);
    const blob = new Blob([bytes], { type });
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.textContent = 'Download ' + name + ' (' + human(blob.size) + ')';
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

  // The words of the page's glossary (#words) that `text` uses, with what
  // they mean, into `box` (a <details> with a <dl>): hidden when none.
  function explain(box, text) {
    const list = box.querySelector('dl');
    list.textContent = '';
    for (const term of document.querySelectorAll('#words dt[data-find]')) {
      if (!new RegExp(term.dataset.find).test(text)) continue;
      const dt = document.createElement('dt');
      dt.textContent = term.textContent;
      const dd = document.createElement('dd');
      dd.textContent = term.nextElementSibling.textContent;
      list.append(dt, dd);
    }
    box.hidden = list.children.length === 0;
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
    // A faster turbo rate makes the turbo tape whether /t is ticked or not.
    const rate = $('opt-rate').value;
    for (const box of document.querySelectorAll('#make input[data-opt]'))
      if (box.checked && !(rate !== '' && box.dataset.opt === '/t'))
        words.push(box.dataset.opt);
    if (rate !== '') words.push('/t=' + rate);
    const at = $('opt-a').value.trim();
    if (at !== '') words.push('/a=' + at);
    return words;
  }

  function showcommand() {
    const name = state.file ? state.file.name : 'FILE.xex';
    $('make-cmd').textContent = ['tapefab', name, Tapefab.casname(name)]
      .concat(options()).join(' ');
  }

  // Make the tape: with the core ready, and not while a tape plays.
  function makeable() {
    $('make-go').disabled = !state.ready || !state.file || state.locked || state.making;
    $('make-test').disabled = !state.ready || state.locked || state.making;
  }

  let making = 0;
  // `test`: the recorder test tape instead of the chosen file's.
  async function make(test) {
    const testtape = test === true;
    if ((!testtape && !state.file) || state.locked) return;
    const run = ++making;
    notape();  // the tape of the file or options before is not this one
    state.making = true;
    makeable();
    $('make-stop').hidden = false;
    $('make-progress').hidden = false;
    $('make-result').hidden = false;
    $('make-listing').textContent = '';
    $('make-messages').textContent = '';
    $('make-words').hidden = true;
    $('make-said').textContent = 'Making ' +
      (testtape ? 'the recorder test tape' : Tapefab.casname(state.file.name)) + '…';
    $('cas-link').hidden = true;
    let r;
    try {
      r = testtape ? await Tapefab.testtape()
        : await Tapefab.make(state.file.bytes, state.file.name, options());
    } catch (err) {
      if (run === making) {
        showmessages($('make-messages'), [String(err.message)]);
        $('make-said').textContent = 'No tape made.';
      }
      return;
    } finally {
      if (run === making) {
        state.making = false;
        makeable();
        $('make-stop').hidden = true;
        $('make-progress').hidden = true;
      }
    }
    if (run !== making) return;
    $('make-listing').textContent = r.lines.join('\n');
    explain($('make-words'), r.lines.join('\n'));
    showmessages($('make-messages'), r.messages);
    saymade(r);
    if (r.status !== 0) return;  // notape() above: no tape of an earlier file
    setlink($('cas-link'), r.image, r.casname, 'application/octet-stream', 'the CAS image');
    settape(r.casname, r.image);
  }

  // Says what the run made, for a screen reader as for the eye (its
  // errors are in the alert above the listing).
  function saymade(r) {
    if (r.status !== 0) {
      $('make-said').textContent = 'No tape made.';
      return;
    }
    const time = r.lines.map((l) => l.match(/^Tape: (\S+)$/) || l.match(/; tape (\d+:\d\d)$/)).find((m) => m);
    $('make-said').textContent = 'Tape made: ' + r.casname + ', ' + human(r.image.length) +
      (time ? ', ' + time[1] + ' to play' : '') + '. Play it below, in step 2.';
  }

  async function choosexex(file) {
    if (state.locked) return;
    state.file = await readfile(file);
    $('make-why').hidden = true;
    showcommand();
    make();
  }

  $('xex-file').addEventListener('change', (e) => {
    if (e.target.files.length) choosexex(e.target.files[0]);
  });
  dropzone($('make-drop'), choosexex);
  for (const input of document.querySelectorAll('#make fieldset input, #make fieldset select'))
    input.addEventListener('change', () => {
      showcommand();
      if (state.file) make();
    });
  $('make-go').addEventListener('click', make);
  $('make-test').addEventListener('click', () => make(true));
  // Stops the make alone: a check or a tape that plays goes on.
  $('make-stop').addEventListener('click', () => {
    ++making;
    Tapefab.cancel('make');
    state.making = false;
    makeable();
    $('make-stop').hidden = true;
    $('make-progress').hidden = true;
    showmessages($('make-messages'), ['Stopped']);
    $('make-said').textContent = 'Stopped: no tape made.';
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

  // While a tape plays or is paused in the middle, what it is made of (the
  // file, its options, the image) stays as it is: a new tape would break
  // the load under way.  Stop, or the tape's end, frees them.
  function lock(locked) {
    state.locked = locked;
    for (const e of document.querySelectorAll('#make fieldset, #xex-file, #cas-file'))
      e.disabled = locked;
    $('make-lock').hidden = !locked;
    makeable();
  }

  let opening = 0;
  function notape() {
    ++opening;
    state.tape = null;
    state.rendered = null;
    if (state.player) state.player.close();
    state.player = null;
    $('player').hidden = true;
    wavlink();
  }

  // The WAV to download is made when asked for: the button makes it, the
  // link then gives it.  Another tape or other options: the button again.
  let wavrun = 0;
  function wavlink() {
    ++wavrun;
    const link = $('wav-link');
    if (link.href) URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    link.hidden = true;
    $('wav-make').hidden = false;
    $('wav-make').disabled = false;
    $('wav-progress').hidden = true;
  }

  async function makewav() {
    if (!state.tape) return;
    const tape = state.tape;
    const run = ++wavrun;
    $('wav-make').disabled = true;
    $('wav-progress').hidden = false;
    $('wav-progress').value = 0;
    let r;
    try {
      r = await Tapefab.wav(tape.image, tape.name, Object.assign(wavoptions(), {
        onprogress: (d) => { if (run === wavrun) $('wav-progress').value = d; },
      }));
    } catch (err) {
      if (run === wavrun) showmessages($('play-messages'), [String(err.message)]);
      return;
    } finally {
      if (run === wavrun) {
        $('wav-progress').hidden = true;
        $('wav-make').disabled = false;
      }
    }
    if (run !== wavrun || r.status !== 0) return;
    setlink($('wav-link'), r.wav, r.wavname, 'audio/wav', 'the tape as audio');
    $('wav-make').hidden = true;
  }
  $('wav-make').addEventListener('click', makewav);

  async function settape(name, image) {
    notape();
    const run = opening;
    state.tape = { name, image };
    $('play-messages').textContent = '';
    let r;
    try {
      r = await Tapefab.open(image, name, wavoptions());
    } catch (err) {
      if (run === opening) showmessages($('play-messages'), [String(err.message)]);
      return;
    }
    if (run !== opening) {  // another tape or other options since
      if (r.close) r.close();
      return;
    }
    showmessages($('play-messages'), r.lines);
    if (r.status !== 0) return;
    state.rendered = r;
    state.player = new Player(r);
    $('player').hidden = false;
  }

  // Audio options take effect at the next Play or Resume; a tape that
  // plays goes on as it is.
  for (const id of ['wav-channels', 'wav-rate', 'wav-bits', 'wav-amp', 'wav-invert'])
    $(id).addEventListener('change', () => {
      wavlink();
      if (!state.tape) return;
      if (state.player && state.player.state !== 'stopped' && state.player.state !== 'ended') {
        state.player.changed = true;
        state.player.show();
      } else {
        settape(state.tape.name, state.tape.image);
      }
    });

  $('cas-file').addEventListener('change', async (e) => {
    if (!e.target.files.length || state.locked) return;
    const f = await readfile(e.target.files[0]);
    settape(f.name, f.bytes);
  });

  // A chunk of the tape's map (tapefab_web.cpp's tapemap) as a person
  // reads it, as tapefab's listing names it: "tape file 2, record 1",
  // "turbo block 1", "other signal".
  function mapname(c) {
    if (c.kind === 'turbo') return 'turbo block ' + c.block;
    if (c.kind === 'signal') return 'other signal';
    return 'tape file ' + c.file + ', record ' + c.record;
  }

  // Its line in the map: where its bytes start, after the tone before it.
  function mapline(c, rate) {
    const name = mapname(c);
    const what = c.kind === 'turbo'
      ? (c.block === 0 ? ' (the rest of the loader)' : ' (program)') + ': ' + c.bytes + ' bytes'
      : c.kind === 'signal'
        ? ', ' + ((c.end - c.start) / rate - c.gap / 1000).toFixed(1) + ' s, kept as signal lengths'
        : (c.eof ? ' (end of file)' : '') + ': ' + c.bytes + ' bytes';
    return name[0].toUpperCase() + name.slice(1) + what + ' at ' +
      clock(c.start / rate + c.gap / 1000);
  }

  // Scrolls `box` (and nothing around it: not the page) to show `item`.
  function scrollwithin(box, item) {
    const top = item.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (top + item.offsetHeight > box.scrollTop + box.clientHeight)
      box.scrollTop = top + item.offsetHeight - box.clientHeight;
  }

  // The seconds Back goes back.
  const back = 5;

  // The frame of a tape's map where playing resumes for `frame`: the start
  // of the gap before the record (or block) there; past the last one the
  // map lists, its end.
  function gapbefore(map, frame) {
    let c = null;
    for (const e of map) if (e.start <= frame) c = e;
    if (!c) return 0;
    return frame < c.end ? c.start : c.end;
  }

  // The chunk of the map at `frame`: {index, inside} (inside its bytes,
  // past its gap), or null before the first.
  function chunkat(map, rate, frame) {
    let index = -1;
    for (let i = 0; i < map.length; ++i) if (map[i].start <= frame) index = i;
    if (index < 0) return null;
    const c = map[index];
    return { index, inside: frame >= c.start + c.gap * rate / 1000 && frame < c.end };
  }

  // Plays an open tape (Tapefab.open) through Web Audio as it renders: a
  // second at a time, asked for `ahead` seconds before it plays, each
  // piece an AudioBufferSourceNode started at its frame's own time.  The
  // nodes play on the audio thread, so a busy or throttled page (in the
  // background, screen off) does not make it stutter; a wake lock keeps
  // the screen on where the browser allows.  Every stop and move is said
  // in #play-note.
  class Player {
    constructor(tape) {
      this.r = tape;
      this.state = 'stopped';   // playing, paused, ended
      this.from = 0;            // the frame Play starts at
      this.run = null;          // the pieces under way
      this.context = null;
      this.wakelock = null;
      this.changed = false;     // audio options changed since it opened
      this.ahead = 20;          // seconds asked for ahead of what plays
      this.drawmap();
      this.note('');
      this.show();
    }

    get total() { return this.r.frames / this.r.rate; }

    drawmap() {
      const list = $('play-map');
      list.textContent = '';
      this.items = [];
      for (const c of this.r.map) {
        const li = document.createElement('li');
        li.textContent = mapline(c, this.r.rate);
        // A tape file can be played again from its start (its leader):
        // the program's file after a load that failed in it.
        if (c.kind === 'record' && c.record === 1) {
          const b = document.createElement('button');
          b.type = 'button';
          b.className = 'from';
          b.textContent = 'Play from here';
          b.setAttribute('aria-label', 'Play from the start of tape file ' + c.file);
          b.addEventListener('click', () => this.seek(c.start / this.r.rate, true,
            'Playing from the leader of tape file ' + c.file + '.'));
          li.appendChild(document.createTextNode(' '));
          li.appendChild(b);
        }
        list.appendChild(li);
        this.items.push(li);
      }
    }

    note(text) {
      $('play-note').textContent = text;
    }

    // "tape file 2, record 5", or its leader.
    describe(frame) {
      const at = chunkat(this.r.map, this.r.rate, frame);
      if (!at) return 'the start';
      const c = this.r.map[at.index];
      const record = mapname(c);
      if (at.inside) return record;
      if (frame >= c.end) return record + ' done';
      return c.kind === 'record' && c.record === 1 ? 'the leader of tape file ' + c.file
        : 'the gap before ' + record;
    }

    // The frame that plays now (or where Play starts).
    frame() {
      const run = this.run;
      if (!run || run.t0 === null) return this.from;
      const f = run.from + Math.round((this.context.currentTime - run.t0) * this.r.rate);
      // No further than the pieces that came: past them is silence.
      return Math.max(run.from, Math.min(run.next, f));
    }

    position() {
      return this.frame() / this.r.rate;
    }

    // Moves to `seconds` into the tape; plays from there when `play` or
    // when playing.  `said` is the word on it.
    seek(seconds, play, said) {
      const playing = this.state === 'playing';
      this.halt();
      this.from = Math.max(0, Math.min(this.r.frames, Math.round(seconds * this.r.rate)));
      this.state = this.from > 0 ? 'paused' : 'stopped';
      if (play || playing) {
        this.play(said);
      } else {
        if (said) this.note(said);
        this.update();
      }
    }

    // Back a few seconds, to the gap before the record there: for a loader
    // that asks for a short rewind after a read error.
    back() {
      const frame = this.state === 'ended' ? this.r.frames : this.frame();
      const to = gapbefore(this.r.map, Math.max(0, frame - back * this.r.rate));
      this.seek(to / this.r.rate, this.state === 'playing',
        'Back to ' + clock(to / this.r.rate) + ': ' + this.describe(to) + '.');
    }

    // The audio context at `rate`: made and resumed at once, inside the
    // press of Play, as Safari asks.
    audiocontext(rate) {
      // One context for each rate asked for (a browser may give another).
      if (this.context && this.context.asked === rate) return this.context;
      if (this.context) this.context.close();
      const Context = window.AudioContext || window.webkitAudioContext;
      // At the tape's own rate: the browser resamples once, for the output
      // device, if it must.
      const context = new Context({ sampleRate: rate, latencyHint: 'playback' });
      context.asked = rate;
      context.onstatechange = () => {
        // The browser took the audio (a call, the screen locked): the tape
        // stops, and says so.
        if (this.state === 'playing' && context.state !== 'running' && this.run && this.run.t0 !== null)
          this.pause('The browser paused the audio (' + context.state + ')');
      };
      // Every piece goes through this node (a gain of 1: the samples as
      // they are), where a test can listen.
      this.output = context.createGain();
      this.output.connect(context.destination);
      this.context = context;
      return context;
    }

    // Plays from where it stands; `said` is the word on it, else where it
    // starts.
    async play(said) {
      if (this.state === 'playing' || this.starting) return;
      this.starting = true;
      try {
        if (this.state === 'ended') this.from = 0;
        const context = this.audiocontext(this.changed ? wavoptions().rate : this.r.rate);
        const resumed = context.resume();
        if (this.changed) await this.reopen();
        await resumed;
        this.note(said || (this.from === 0 ? 'Playing from the beginning.'
          : 'Resumed at ' + clock(this.from / this.r.rate) + ': ' + this.describe(this.from) + '.'));
        this.run = { from: this.from, next: this.from, t0: null, sources: [], asking: false };
        this.state = 'playing';
      } catch (err) {
        showmessages($('play-messages'), [String(err.message)]);
        return;
      } finally {
        this.starting = false;
      }
      this.update();
      this.keepawake();
      this.mediasession();
      this.fill();
      this.tick();
    }

    // Asks for the next piece (a second) while less than `ahead` seconds
    // wait.
    async fill() {
      const run = this.run;
      if (!run || run.asking || run.next >= this.r.frames) return;
      const rate = this.r.rate;
      const queued = run.t0 === null ? 0 : run.t0 + (run.next - run.from) / rate - this.context.currentTime;
      if (queued > this.ahead) return;
      run.asking = true;
      let piece;
      try {
        piece = await this.r.read(run.next, rate);
      } catch (err) {
        if (this.run === run) {
          this.halt();
          this.state = this.from > 0 ? 'paused' : 'stopped';
          showmessages($('play-messages'), [String(err.message)]);
          this.update();
        }
        return;
      }
      if (this.run !== run) return;
      run.asking = false;
      const context = this.context;
      const n = piece[0].length;
      if (run.t0 === null) {
        // The first piece at a time that is a whole number of frames and
        // exact in binary (a multiple of 1/2^k second that divides the
        // rate), so that every later piece starts on its own frame.
        let step = 1;
        while (rate % (step * 2) === 0 && step < 256) step *= 2;
        run.t0 = Math.ceil((context.currentTime + 0.1) * step) / step;
      }
      // A second a piece: each starts a whole second after the first, a
      // time the audio thread turns into a frame exactly.
      const when = run.t0 + (run.next - run.from) / rate;
      if (when < context.currentTime + 0.01) {
        // Too late to follow on: the page fell behind (a long stall).
        this.pause('The page fell behind the tape');
        return;
      }
      const buffer = context.createBuffer(piece.length, n, rate);
      piece.forEach((samples, c) => buffer.copyToChannel(samples, c));
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(this.output);
      const last = run.next + n >= this.r.frames;
      source.onended = () => {
        run.sources.splice(run.sources.indexOf(source), 1);
        if (this.run !== run) return;
        if (last) this.end();
        else this.fill();
      };
      source.start(when);
      run.sources.push(source);
      run.next += n;
      this.fill();
    }

    // Stops the pieces under way; the caller sets where it goes on.
    halt() {
      const run = this.run;
      if (!run) return;
      this.from = this.frame();
      this.run = null;
      for (const s of run.sources) {
        s.onended = null;
        s.stop();
        s.disconnect();
      }
      this.release();
    }

    // Pauses; inside a record it resumes from the gap before that record
    // (the loader will not have taken a record cut in two), and says so.
    pause(why) {
      if (this.state !== 'playing') return;
      this.halt();
      const frame = this.from;
      this.state = 'paused';
      const at = chunkat(this.r.map, this.r.rate, frame);
      const head = (why ? why + ' at ' : 'Paused at ') + clock(frame / this.r.rate);
      if (at && at.inside) {
        this.from = this.r.map[at.index].start;
        this.note(head + ', inside ' + this.describe(frame) + ': Resume plays it again from ' +
          (this.r.map[at.index].record === 1 ? 'its leader' : 'the gap before it') +
          ', at ' + clock(this.from / this.r.rate) + '.');
      } else {
        this.note(head + ', ' + this.describe(frame) + ': Resume goes on from there.');
      }
      this.update();
    }

    stop() {
      this.halt();
      this.from = 0;
      this.state = 'stopped';
      this.note('Stopped: Play starts the tape from the beginning.');
      this.update();
    }

    end() {
      this.halt();
      this.from = this.r.frames;
      this.state = 'ended';
      this.note('The tape has ended (' + clock(this.total) + '). Play again starts it from the beginning.');
      this.update();
    }

    // The audio options changed: the tape again at them, at the same place
    // (the same record's gap where it was at one).
    async reopen() {
      const old = this.r;
      const at = this.from;
      const index = old.map.findIndex((c) => c.start === at);
      const r = await Tapefab.open(state.tape.image, state.tape.name, wavoptions());
      if (r.status !== 0) throw new Error(r.lines.join('\n'));
      old.close();
      this.r = r;
      state.rendered = r;
      this.changed = false;
      this.from = index >= 0 ? r.map[index].start : Math.min(r.frames, Math.round(at / old.rate * r.rate));
      this.drawmap();
    }

    // Done with: browsers allow only a few audio contexts at a time.
    close() {
      this.halt();
      this.state = 'stopped';
      if (this.context) this.context.close();
      this.context = null;
      this.r.close();
      lock(false);
    }

    update() {
      this.buttons();
      this.show();
      lock(this.state === 'playing' || this.state === 'paused');
    }

    buttons() {
      const s = this.state;
      $('play-go').disabled = s === 'playing';
      $('play-pause').disabled = s !== 'playing';
      $('play-stop').disabled = s === 'stopped' && this.from === 0;
      $('play-back').disabled = s === 'stopped' && this.from === 0;
      $('play-go').textContent = s === 'ended' ? 'Play again from the start'
        : s === 'paused' ? 'Resume' : 'Play';
    }

    tick() {
      this.show();
      if (this.state === 'playing') {
        this.fill();
        setTimeout(() => this.tick(), 250);
      }
    }

    show() {
      const sample = this.frame();
      const t = sample / this.r.rate;
      let current = -1;
      for (let i = 0; i < this.r.map.length; ++i)
        if (this.r.map[i].start <= sample) current = i;
      this.items.forEach((li, i) => {
        if (i === current) li.setAttribute('aria-current', 'true');
        else li.removeAttribute('aria-current');
      });
      const c = this.r.map[current];
      const where = this.state === 'ended' ? 'the end of the tape' : this.describe(sample);
      $('play-where').value = this.total ? t / this.total : 0;
      $('play-where').setAttribute('aria-valuetext', clock(t) + ' of ' + clock(this.total));
      const mode = { playing: 'Playing ', paused: 'Paused, resumes at ', stopped: 'Stopped at ',
        ended: 'Ended at ' }[this.state];
      $('play-now').textContent = mode + clock(t) + ' of ' + clock(this.total) + ', ' +
        clock(this.total - t) + ' left: ' + where;
      $('play-changed').hidden = !this.changed;
      // Said by a screen reader when the state or the record changes, not
      // at every tick.
      const news = mode.replace(/,? (resumes )?(at )?$/, '') + ', ' + (this.state === 'ended' ? 'the end of the tape'
        : c ? mapname(c) : 'the leader');
      if (news !== this.said) {
        this.said = news;
        $('play-said').textContent = news;
      }
      if (this.state === 'playing' && c && document.visibilityState === 'visible' &&
          this.shown !== current) {
        this.shown = current;
        scrollwithin($('play-map'), this.items[current]);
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
  $('play-back').addEventListener('click', () => state.player && state.player.back());
  document.addEventListener('visibilitychange', () => {
    // A wake lock ends when the page is hidden; take it again on return.
    if (document.visibilityState === 'visible' && state.player && state.player.state === 'playing')
      state.player.keepawake();
  });

  // ---- 3. Check a cassette ----

  // One check at a time in its own worker: a new one stops the one before;
  // a tape that plays or is made goes on.
  let checking = 0;
  async function check(recording) {
    const run = ++checking;
    if (state.checking) Tapefab.cancel('check');
    state.checking = true;
    $('check-result').hidden = false;
    $('check-progress').hidden = false;
    $('check-stop').hidden = false;
    $('check-progress').removeAttribute('value');
    $('check-verdict').textContent = 'Checking…';
    $('check-verdict').className = '';
    $('check-reason').textContent = '';
    $('check-words').hidden = true;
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
        onprogress: (d) => { if (run === checking) $('check-progress').value = d; },
      });
    } catch (err) {
      if (run === checking) {
        $('check-verdict').textContent = '';
        showmessages($('check-messages'), [err.message === 'stopped' ? 'Stopped' : String(err.message)]);
      }
      return;
    } finally {
      if (run === checking) {
        state.checking = false;
        $('check-progress').hidden = true;
        $('check-stop').hidden = true;
      }
    }
    if (run !== checking) return;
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
    // Each field's name and unit, for a narrow screen's layout.
    const heads = Array.from($('check-table').tHead.rows[0].cells,
      (th) => ({ label: th.dataset.label || th.textContent, unit: th.dataset.unit }));
    // The cells and what counts against the check are the core's
    // (web/tapefab_web.cpp, rowcells), as tapescan prints them: a record's
    // or a turbo block's fields; other signal, its file, time and line.
    for (const row of r.rows) {
      const tr = document.createElement('tr');
      tr.setAttribute('role', 'row');
      const fields = row.kind !== 'signal';
      row.cells.forEach((text, i) => {
        const head = i === 1 && fields;
        const td = document.createElement(head ? 'th' : 'td');
        if (head) td.scope = 'row';
        td.setAttribute('role', head ? 'rowheader' : 'cell');
        td.textContent = String(text);
        // A block's number and rate name themselves ("block 2", "1000
        // bit/s"): no field names before them, so its row fits a phone.
        if (row.kind !== 'block' || (i !== 1 && i !== 4)) td.dataset.label = heads[i].label;
        if (heads[i].unit && fields) td.dataset.unit = heads[i].unit;
        if (i === 7) td.className = 'status';
        if (!fields && i === row.cells.length - 1) {
          td.colSpan = heads.length - i;
          td.className = 'line';
        }
        tr.appendChild(td);
      });
      if (row.bad) tr.className = 'bad';
      body.appendChild(tr);
    }
    let last = 0;
    r.lines.forEach((l, i) => { if (l.startsWith('  ') || l.startsWith('file ')) last = i; });
    const summary = r.lines.slice(Math.max(model ? 2 : 1, last + 1));
    $('check-summary').textContent = summary.join('\n');
    $('check-reason').textContent = checkreason(r, compare ? state.tape.name : '', summary.slice(0, -1));
    showmessages($('check-messages'), r.warnings);
    explain($('check-words'), r.lines.concat(r.warnings).join('\n'));
    const name = recording.name.replace(/\.[^.]*$/, '') + '.cas';
    setlink($('scan-link'), r.cas, name, 'application/octet-stream', 'the digitised image');
  }

  // The verdict's reason in a person's words, from the check's rows: the
  // records and turbo blocks that fail ("records 5-7 of file 1:
  // unreadable", "turbo block 2: CRC error"), or that every one is good;
  // else tapescan's own summary (`summary`, its lines before the verdict).
  function checkreason(r, imagename, summary) {
    const records = r.rows.filter((row) => row.record);
    const blocks = r.rows.filter((row) => row.kind === 'block');
    const judged = records.concat(blocks);
    const bad = judged.filter((row) => row.status !== 'good' || row.differs);
    const n = (count, what) => count + ' ' + what + (count === 1 ? '' : 's');
    const one = judged.length === 1;
    const counted = n(records.length, 'record') + (blocks.length ? ' and ' + n(blocks.length, 'turbo block') : '');
    if (r.status === 0 && records.length)
      return (one ? 'its record reads good' : 'all ' + counted + ' read good') +
        (imagename ? (one ? ' and matches ' : ' and match ') + imagename : '') + '.';
    if (!records.length) return 'no record found in it.';
    if (!bad.length) return summary.join('; ') + '.';
    const groups = [];
    for (const row of bad) {
      const why = row.status === 'good' ? 'differs from the image'
        : row.status + (row.differs ? ', differs from the image' : '');
      const g = groups[groups.length - 1];
      const file = row.record ? row.file : -1;
      if (g && g.file === file && g.why === why) g.numbers.push(row.number);
      else groups.push({ file, why, numbers: [row.number] });
    }
    const said = groups.slice(0, 3).map((g) => g.file < 0
      ? (g.numbers.length === 1 ? 'turbo block ' : 'turbo blocks ') + runs(g.numbers) + ': ' + g.why
      : (g.numbers.length === 1 ? 'record ' : 'records ') + runs(g.numbers) + ' of file ' + g.file + ': ' + g.why);
    return bad.length + ' of ' + counted + (bad.length === 1 ? ' fails: ' : ' fail: ') + said.join('; ') +
      (groups.length > 3 ? '; and more below' : '') + '.';
  }

  // Numbers in order as runs: [5, 6, 7, 9] -> "5-7, 9".
  function runs(numbers) {
    const out = [];
    for (let i = 0; i < numbers.length;) {
      let j = i;
      while (j + 1 < numbers.length && numbers[j + 1] === numbers[j] + 1) ++j;
      out.push(j > i ? numbers[i] + '-' + numbers[j] : String(numbers[i]));
      i = j + 1;
    }
    return out.join(', ');
  }

  async function chooserecording(file) {
    $('check-result').hidden = false;
    $('check-verdict').textContent = 'Reading ' + file.name + '…';
    $('check-reason').textContent = '';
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

  // Stops the check alone.
  $('check-stop').addEventListener('click', () => Tapefab.cancel('check'));

  $('rec-file').addEventListener('change', (e) => {
    if (e.target.files.length) chooserecording(e.target.files[0]);
  });
  dropzone($('check-drop'), chooserecording);

  // The input's level while it records: the peak of each block, in dB of
  // full scale, falling back 24 dB a second, as a recorder's meter.  tapescan
  // reads tones from full scale (clipped, even) down to about 40 dB below
  // it; below 50 dB there is next to nothing.
  function meter() {
    let shown = -60;
    $('rec-levels').hidden = false;
    return (channels, seconds) => {
      let peak = 0;
      for (const samples of channels)
        for (let i = 0; i < samples.length; ++i) peak = Math.max(peak, Math.abs(samples[i]));
      const db = Math.max(-60, 20 * Math.log10(peak || 1e-6));
      shown = Math.max(db, shown - 24 * seconds);
      const text = shown <= -50 ? 'no sound: check the cable and the input\'s volume'
        : Math.round(shown) + ' dB' + (shown >= -0.5 ? ' (full scale)' : '');
      $('rec-level').value = shown;
      $('rec-level').setAttribute('aria-valuetext', text);
      $('rec-db').textContent = text;
    };
  }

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
    const level = meter();
    node.onaudioprocess = (e) => {
      for (let c = 0; c < channels; ++c) blocks[c].push(new Float32Array(e.inputBuffer.getChannelData(c)));
      frames += e.inputBuffer.length;
      level(blocks.map((list) => list[list.length - 1]), e.inputBuffer.duration);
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
    $('rec-levels').hidden = true;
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
    state.ready = true;
    makeable();
    document.documentElement.dataset.ready = 'yes';
  }, (err) => {
    $('core-status').textContent = 'The tools could not start: ' + err.message;
  });
})();
