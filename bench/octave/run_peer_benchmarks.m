function rows = run_peer_benchmarks(mex_dir)
% RUN_PEER_BENCHMARKS  Times every corrkit plug-in against the Octave code a
% user would otherwise run on the same recording, in one Octave process, and
% prints a table of the times and their ratios.
%
%   run_peer_benchmarks('build/mex')
%
% from the repository root after a Release build (or with the plug-ins
% already on the path and no argument). The peers are in this folder; each
% is first checked against its plug-in on small inputs (check_peers) and
% again on the timed workload, so every ratio compares the same quantity.
% Times are wall-clock (tic/toc), best of a few calls; a plug-in's time is
% that of the whole call as a user makes it (argument conversion, its
% printed trace, captured with evalc, and the result matrix included). The
% plug-ins run on one core; so does the peers' element-wise arithmetic.
% The workloads are fixed by seeds; the whole run takes a few minutes. A
% second table sets each call beside its engine alone on the same data
% (bench/engine_time of the same build, when it is there).
  global corrkit_engine_time_program;
  corrkit_engine_time_program = '';
  if nargin > 0
    addpath(mex_dir);
    program = fullfile(mex_dir, '..', 'bench', 'engine_time');
    if exist(program, 'file')
      corrkit_engine_time_program = program;
    end
  end
  addpath(fileparts(mfilename('fullpath')));
  pkg load signal;

  print_machine();
  check_peers();
  printf('Peers agree with the plug-ins on the small inputs of check_peers.\n\n');

  rows = cell(0, 10);

  % LFP-like, 1 kHz: 1000 trials of 2 s, two channels sharing a slow
  % oscillation, the second 7 samples later, each with its own noise.
  [a, b] = channel_pair(1000 * 2000, 1);
  lfp = 'LFP 1 kHz, 1000 x 2000 samples';
  rows(end + 1, :) = time_row('SegcorrAnalog', [lfp ', W = 100, S = 50'], {50, 100, 2000, a, b, 0}, ...
      'vectorised Pearson', @() peer_segcorr_analog(50, 100, 2000, a, b, 0), 1e-4, '>= 15x');
  rows(end + 1, :) = time_row('RawcorrAnalog', [lfp ', W = 100'], {100, 2000, a, b, 0}, ...
      'xcorr per trial', @() peer_rawcorr_analog_xcorr(100, 2000, a, b), 1e-4, '>= 20x');
  rows(end + 1, :) = time_row('RawcorrAnalog', [lfp ', W = 100'], {100, 2000, a, b, 0}, ...
      'FFT, all trials', @() peer_rawcorr_analog_fft(100, 2000, a, b), 1e-4, '');

  % Wide-band, 30 kHz: trials of 2 s, lags of +-50 ms. The Pearson peer
  % runs 3001 lags, so its workload is cut to 5 trials (from the engine
  % benchmark's 20).
  [a, b] = channel_pair(20 * 60000, 30);
  wide = '30 kHz, 20 x 60000 samples, W = 1500';
  rows(end + 1, :) = time_row('RawcorrAnalog', wide, {1500, 60000, a, b, 0}, ...
      'xcorr per trial', @() peer_rawcorr_analog_xcorr(1500, 60000, a, b), 1e-4, '');
  rows(end + 1, :) = time_row('RawcorrAnalog', wide, {1500, 60000, a, b, 0}, ...
      'FFT, all trials', @() peer_rawcorr_analog_fft(1500, 60000, a, b), 1e-4, '');
  a = a(1:5 * 60000);
  b = b(1:5 * 60000);
  rows(end + 1, :) = time_row('SegcorrAnalog', '30 kHz, 5 x 60000 samples, W = 1500, S = 750', ...
      {750, 1500, 60000, a, b, 0}, ...
      'vectorised Pearson', @() peer_segcorr_analog(750, 1500, 60000, a, b, 0), 1e-4, '>= 15x');
  clear a b;

  % Spike trains at 1 ms resolution: 1000 trials of 2 s, about 20 Hz each,
  % 30% of the first train's spikes repeated in the second 3 ms later.
  [ta, tb] = spike_pair(1000 * 2000, 0.02, 3, 2);
  spikes = sprintf('spikes 1 ms, 1000 x 2000 ms, %d + %d events', numel(ta), numel(tb));
  rows(end + 1, :) = time_row('SegcorrEvents', [spikes ', W = 100, S = 50'], {50, 100, 2000, ta, tb, 0}, ...
      'vectorised phi', @() peer_segcorr_events(50, 100, 2000, ta, tb, 0), 1e-4, '>= 15x');
  rows(end + 1, :) = time_row('RawcorrEvents', [spikes ', W = 100'], {100, 2000, ta, tb, 0}, ...
      'pairwise differences', @() peer_rawcorr_events(100, 2000, ta, tb, 0), 0, '');

  % Spike trains at 30 kHz resolution: 100 trials of 2 s, about 20 Hz,
  % synchronous spikes 3 ms (90 units) apart.
  [ta, tb] = spike_pair(100 * 60000, 20 / 30000, 90, 3);
  spikes = sprintf('spikes 30 kHz, 100 x 60000 units, %d + %d events', numel(ta), numel(tb));
  rows(end + 1, :) = time_row('SegcorrEvents', [spikes ', W = 1500, S = 750'], ...
      {750, 1500, 60000, ta, tb, 0}, ...
      'vectorised phi', @() peer_segcorr_events(750, 1500, 60000, ta, tb, 0), 1e-4, '>= 15x');
  rows(end + 1, :) = time_row('RawcorrEvents', [spikes ', W = 1500'], {1500, 60000, ta, tb, 0}, ...
      'pairwise differences', @() peer_rawcorr_events(1500, 60000, ta, tb, 0), 0, '');

  % A high-rate pair: two trains of about 200,000 events over 10 long
  % trials (mean interval 50 units), lags of +-3000.
  [ta, tb] = spike_pair(10 * 1000000, 0.02, 3, 4);
  rows(end + 1, :) = time_row('RawcorrEvents', sprintf('high-rate pair, 10 x 1e6 units, %d + %d events, W = 3000', ...
                               numel(ta), numel(tb)), ...
      {3000, 1000000, ta, tb, 0}, ...
      'pairwise differences', @() peer_rawcorr_events(3000, 1000000, ta, tb, 0), 0, '');

  % Events against a signal: a 20 Hz train against an LFP at 1 kHz that
  % rises 3 samples after each spike (1000 trials of 2 s).
  [te, x] = spikes_and_signal(1000 * 2000, 0.02, 5);
  mixed = sprintf('%d events vs LFP 1 kHz, 1000 x 2000 samples', numel(te));
  rows(end + 1, :) = time_row('SegcorrMixed', [mixed ', W = 80, S = 25'], {25, 80, 2000, te, x, 0}, ...
      'vectorised point-biserial', @() peer_segcorr_mixed(25, 80, 2000, te, x, 0), 1e-4, '>= 15x');
  rows(end + 1, :) = time_row('RawcorrMixed', [mixed ', W = 100'], {100, 2000, te, x, 0}, ...
      'index-matrix average', @() peer_rawcorr_mixed(100, 2000, te, x, 0), 1e-3, '>= 20x');

  % A long signal: 100 trials of 20,000 samples, events at 1% of the times.
  [te, x] = spikes_and_signal(100 * 20000, 0.01, 6);
  long = sprintf('%d events vs 100 x 20000 samples', numel(te));
  rows(end + 1, :) = time_row('RawcorrMixed', [long ', W = 100'], {100, 20000, te, x, 0}, ...
      'index-matrix average', @() peer_rawcorr_mixed(100, 20000, te, x, 0), 1e-3, '>= 20x');
  rows(end + 1, :) = time_row('RawcorrMixed', [long ', W = 1000'], {1000, 20000, te, x, 0}, ...
      'index-matrix average', @() peer_rawcorr_mixed(1000, 20000, te, x, 0), 1e-3, '');

  print_table(rows);
  print_engine_table(rows);
  if nargout == 0
    clear rows;
  end
end

function row = time_row(plugin, workload, args, peer_name, peer, tol, target)
% Times one plug-in call and its peer, checks that both give the same
% quantity, times the plug-in's engine alone on the same arguments, and
% returns the row of the table.
  call = @() feval(plugin, args{:});
  [plugin_time, R] = best_time(call, 5, true);
  [peer_time, P] = best_time(peer, 3, false);
  engine = engine_time(plugin, args);
  % The same call with the vectors already in the engine's element types
  % (single samples, int32 time stamps), which the plug-in reads in place.
  typed = engine_typed(plugin, args);
  [typed_time, T] = best_time(@() feval(plugin, typed{:}), 5, true);
  assert(isequaln(T, R), '%s, %s: single/int32 inputs give another result', plugin, workload);
  what = [plugin ', ' workload];
  if strcmp(plugin, 'RawcorrAnalog')
    % Single-precision sums of up to a million products: relative to the
    % largest bin rather than bin by bin.
    err = max(abs(R - P)) / max(abs(P));
    assert(isequal(size(R), size(P)) && err <= tol, '%s: difference %g', what, err);
  else
    err = peer_compare(R, P, tol, what);
  end
  row = {plugin, workload, plugin_time, peer_name, peer_time, peer_time / plugin_time, target, err, engine, typed_time};
  printf('%-14s %-68s %9.2f ms | %-26s %10.1f ms | %7.1fx  (difference %.1e) | engine %.2f ms, single/int32 call %.2f ms\n', ...
         plugin, workload, 1e3 * plugin_time, peer_name, 1e3 * peer_time, ...
         peer_time / plugin_time, err, 1e3 * engine, 1e3 * typed_time);
end

function typed = engine_typed(plugin, args)
% The arguments with the two vectors converted to the classes the plug-in's
% engine works in.
  typed = args;
  if any(strcmp(plugin, {'SegcorrAnalog', 'RawcorrAnalog'}))
    classes = {'single', 'single'};
  elseif any(strcmp(plugin, {'SegcorrEvents', 'RawcorrEvents'}))
    classes = {'int32', 'int32'};
  else
    classes = {'int32', 'single'};
  end
  for i = 1:2
    v = args{end - 3 + i};
    if strcmp(classes{i}, 'int32')
      typed{end - 3 + i} = int32(fix(v));
    else
      typed{end - 3 + i} = single(v);
    end
  end
end

function seconds = engine_time(plugin, args)
% The engine's time on the same arguments (Setup and Compute on inputs
% already converted), best of 20, from bench/engine_time in the build tree
% next to the plug-ins; NaN when that program is not there.
  global corrkit_engine_time_program;
  seconds = NaN;
  if isempty(corrkit_engine_time_program)
    return;
  end
  files = {[tempname() '.f64'], [tempname() '.f64']};
  for i = 1:2
    fid = fopen(files{i}, 'wb');
    fwrite(fid, double(args{end - 3 + i}), 'double');
    fclose(fid);
  end
  scalars = sprintf(' %.17g', [args{1:end - 3}, args{end}]);
  [status, out] = system(sprintf('"%s" %s "%s" "%s" 20%s', corrkit_engine_time_program, plugin, ...
                                 files{1}, files{2}, scalars));
  delete(files{1});
  delete(files{2});
  if status == 0
    seconds = str2double(out) / 1e3;
  end
end

function [best, result] = best_time(call, repetitions, quiet)
% Best wall-clock time of a few calls; a slow peer is run fewer times, and
% calls of a few milliseconds are repeated for at least a quarter of a
% second (at most 50 times), so that a busy machine still shows their best.
% With quiet set, the call's printed trace is captured (as evalc does for a
% user who silences it) and its time included.
  best = inf;
  spent = 0;
  i = 0;
  while i < repetitions || (spent < 0.25 && i < 50)
    i = i + 1;
    if quiet
      tic;
      evalc('result = call();');
      elapsed = toc;
    else
      tic;
      result = call();
      elapsed = toc;
    end
    best = min(best, elapsed);
    spent = spent + elapsed;
    if elapsed > 5
      break;
    end
  end
end

function [a, b] = channel_pair(n, seed)
% Two channels sharing an oscillation, b 7 samples after a, each with its
% own noise of the same power.
  randn('state', seed);
  s = filter(1, [1 -1.9 0.95], randn(1, n + 7)) / 10;
  a = s(8:end) + randn(1, n);
  b = s(1:end - 7) + randn(1, n);
end

function [ta, tb] = spike_pair(n, p, delay, seed)
% Two spike trains over n time units, each spiking with probability p per
% unit; 30% of the first train's spikes recur in the second delay units
% later. Time stamps from 0, ascending, no repeats.
  rand('state', seed);
  ta = find(rand(1, n) < p) - 1;
  echo = ta(rand(size(ta)) < 0.3) + delay;
  tb = unique([find(rand(1, n) < 0.7 * p) - 1, echo(echo < n)]);
end

function [te, x] = spikes_and_signal(n, p, seed)
% A spike train with probability p per sample and a slow signal with noise
% that rises by one unit 3 samples after each spike (sample i is x(i + 1)).
  rand('state', seed);
  randn('state', seed);
  te = find(rand(1, n) < p) - 1;
  x = filter(1, [1 -0.9], randn(1, n)) / 3 + randn(1, n);
  late = te(te + 3 < n);
  x(late + 4) = x(late + 4) + 1;
end

function print_machine()
  [~, cpu] = system('lscpu | sed -n ''s/^Model name: *//p'' | head -n 1');
  printf('corrkit plug-ins against Octave peers\n');
  printf('CPU: %s (%d cores available), Octave %s, %s\n\n', strtrim(cpu), nproc(), ...
         OCTAVE_VERSION, datestr(now, 'yyyy-mm-dd'));
end

function print_table(rows)
  printf('\n| plug-in | workload | plug-in | peer | peer time | ratio | target |\n');
  printf('|---|---|---:|---|---:|---:|---|\n');
  for i = 1:size(rows, 1)
    [plugin, workload, plugin_time, peer, peer_time, ratio, target] = rows{i, 1:7};
    printf('| %s | %s | %s | %s | %s | %.1fx | %s |\n', plugin, workload, ...
           format_ms(plugin_time), peer, format_ms(peer_time), ratio, target);
  end
end

function print_engine_table(rows)
% Each whole call against its engine alone on the same data: what the call
% spends on reading its arguments, its trace and its result. The inputs as
% the workload makes them (double), and converted beforehand to the
% engine's element types (single, int32), which the plug-in reads in place.
  printf('\n| plug-in | workload | engine | whole call | call / engine | whole call, single/int32 inputs | call / engine |\n');
  printf('|---|---|---:|---:|---:|---:|---:|\n');
  for i = 1:size(rows, 1)
    [plugin, workload, plugin_time] = rows{i, 1:3};
    [engine, typed] = rows{i, 9:10};
    printf('| %s | %s | %s | %s | %.2fx | %s | %.2fx |\n', plugin, workload, format_ms(engine), ...
           format_ms(plugin_time), plugin_time / engine, format_ms(typed), typed / engine);
  end
end

function text = format_ms(seconds)
  if seconds < 0.01
    text = sprintf('%.2f ms', 1e3 * seconds);
  else
    text = sprintf('%.0f ms', 1e3 * seconds);
  end
end
