function results = corrkit_demo(options)
% CORRKIT_DEMO  All six corrkit functions on generated example recordings.
%
%   results = corrkit_demo()
%   results = corrkit_demo(options)
%
% Builds a recording of 100 trials of 2 s at 1 kHz (one sampling unit is
% 1 ms) in which two LFP-like channels share bursts of a fast oscillation
% (32-48 Hz, the second channel 4 ms behind the first) under a slow wave ten
% times stronger that reaches the second channel 15 ms earlier, plus
% independent noise. Two neurons fire in phase with the fast oscillation of
% their channel, at rates that also follow the slow wave. The demo computes
% the classic and the scaled correlograms of the two channels, of the two
% spike trains and of the first train against the second channel, prints
% their peaks beside the lag planted in the data, and writes three figures.
% A fourth figure shows all pairs of a six-channel probe, which the fast
% bursts cross 3 ms per channel, from one corrkit_scaled call.
%
% The classic correlograms are dominated by the slow wave; the scaled ones
% (segments of 25 ms) drop what is slower than their segments and show the
% fast coupling at +4 ms.
%
% options (a struct; every field is optional):
%   trials         number of trials (default 100)
%   output_folder  folder for the PNG files (default: figures/ beside this
%                  file); it is created when missing
%   seed           seed of the generator of the recording (default 7)
%
% results: a struct with the lags (ms), the planted lags, the recordings
% (the probe in results.probe), every correlogram (the probe's in
% results.correlograms.probe, a corrkit_scaled result) and the paths of the
% figures. The recording is the same
% in MATLAB and Octave: it comes from the generator below, not from rand.

  if nargin < 1
    options = struct();
  end
  trials = option(options, 'trials', 100);
  seed = option(options, 'seed', 7);
  folder = option(options, 'output_folder', ...
                  fullfile(fileparts(mfilename('fullpath')), 'figures'));

  p.fs = 1000;              % samples per second: one unit = 1 ms
  p.trial_length = 2000;    % T: 2 s
  p.window = 80;            % W: lags -80 .. +80 ms
  p.segment = 25;           % S: 25 ms scale segments
  p.fast_lag = 4;           % the second channel's fast oscillation is 4 ms later
  p.slow_lag = -15;         % the slow wave reaches the second channel 15 ms earlier
  lags = -p.window:p.window;

  fprintf('corrkit demo: %d trials of %d ms at %d Hz, W = %d ms, S = %d ms\n', ...
          trials, p.trial_length, p.fs, p.window, p.segment);
  rec = make_recording(trials, p, seed);
  fprintf('  spikes: %d in train 1, %d in train 2\n', numel(rec.spikes1), numel(rec.spikes2));

  if ~exist(folder, 'dir')
    [made, message] = mkdir(folder);
    if ~made
      error('corrkit_demo:folder', 'cannot create %s: %s', folder, message);
    end
  end
  % Every call prints a trace of its arguments; the traces go to a file in
  % the output folder so that the summary stays readable.
  traces = {};
  T = p.trial_length;
  W = p.window;
  S = p.segment;

  [c.analog_classic, traces] = call(traces, 'RawcorrAnalog', W, T, rec.lfp1, rec.lfp2, 3);
  [c.analog_scaled, traces] = call(traces, 'SegcorrAnalog', S, W, T, rec.lfp1, rec.lfp2, 0);
  [c.analog_fisher, traces] = call(traces, 'SegcorrAnalog', S, W, T, rec.lfp1, rec.lfp2, 1);
  [c.events_counts, traces] = call(traces, 'RawcorrEvents', W, T, rec.spikes1, rec.spikes2, 0);
  [c.events_per_spike, traces] = call(traces, 'RawcorrEvents', W, T, rec.spikes1, rec.spikes2, 1);
  [c.events_scaled, traces] = call(traces, 'SegcorrEvents', S, W, T, rec.spikes1, rec.spikes2, 0);
  [c.events_fisher, traces] = call(traces, 'SegcorrEvents', S, W, T, rec.spikes1, rec.spikes2, 1);
  [c.mixed_classic, traces] = call(traces, 'RawcorrMixed', W, T, rec.spikes1, rec.lfp2, 1);
  [c.mixed_scaled, traces] = call(traces, 'SegcorrMixed', S, W, T, rec.spikes1, rec.lfp2, 0);
  [c.mixed_fisher, traces] = call(traces, 'SegcorrMixed', S, W, T, rec.spikes1, rec.lfp2, 1);

  % All pairs of the probe's channels in one call, on all cores; it prints
  % nothing.
  probe = make_probe(rec, p, trials, seed);
  c.probe = corrkit_scaled(probe.lfp, [], S, W, T);

  trace_file = fullfile(folder, 'plugin_traces.txt');
  fid = fopen(trace_file, 'w');
  if fid < 0
    error('corrkit_demo:folder', 'cannot write %s', trace_file);
  end
  fprintf(fid, '%s', [traces{:}]);
  fclose(fid);

  fprintf('\nPlanted in the data: fast coupling at %+d ms, slow wave at %+d ms\n', ...
          p.fast_lag, p.slow_lag);
  fprintf('(positive lag: the second signal or train later)\n\n');
  fprintf('  %-46s %9s %12s\n', 'correlogram', 'peak lag', 'peak value');
  report('channel 1 x channel 2, classic (mean product)', lags, c.analog_classic(1, :));
  report('channel 1 x channel 2, scaled', lags, c.analog_scaled(1, :));
  report('channel 1 x channel 2, scaled, Fisher Z', lags, c.analog_fisher(1, :));
  report('train 1 x train 2, coincidence counts', lags, c.events_counts(1, :));
  report('train 1 x train 2, coincidences per spike', lags, c.events_per_spike(1, :));
  report('train 1 x train 2, scaled', lags, c.events_scaled(1, :));
  report('train 1 x train 2, scaled, Fisher Z', lags, c.events_fisher(1, :));
  report('train 1 x channel 2, spike-triggered average', lags, c.mixed_classic(1, :));
  report('train 1 x channel 2, scaled', lags, c.mixed_scaled(1, :));
  report('train 1 x channel 2, scaled, Fisher Z', lags, c.mixed_fisher(1, :));

  channels = size(probe.lfp, 2);
  fprintf('\nAll %d pairs of a %d-channel probe from one corrkit_scaled call: peak lag (ms)\n', ...
          channels ^ 2, channels);
  fprintf('of channel i (row) x channel j (column); planted: %d ms per channel, j - i apart\n', ...
          probe.step);
  [~, peaks] = max(c.probe.r, [], 1);
  for i = 1:channels
    fprintf('  %s\n', sprintf('%+5d', lags(reshape(peaks(1, i, :), 1, []))));
  end

  figures = draw_figures(folder, lags, c, p);
  figures{end + 1} = draw_probe(folder, lags, c.probe, probe, p);
  fprintf('\nFigures:\n');
  fprintf('  %s\n', figures{:});
  fprintf('Traces of the plug-in calls: %s\n', trace_file);

  results.lags = lags;
  results.parameters = p;
  results.recording = rec;
  results.probe = probe;
  results.correlograms = c;
  results.figures = figures;
  results.trace_file = trace_file;
end

function value = option(options, name, default)
  if isfield(options, name) && ~isempty(options.(name))
    value = options.(name);
  else
    value = default;
  end
end

function [R, traces] = call(traces, name, varargin)
% Calls plug-in NAME with the arguments given, keeping its printed trace.
% A plug-in that rejects its arguments assigns no result; the demo stops
% there with an error that names the plug-in.
  fn = str2func(name);
  R = [];
  try
    text = evalc('R = fn(varargin{:});');
  catch failure
    error('corrkit_demo:plugin', '%s gave no result: %s', name, failure.message);
  end
  traces{end + 1} = text;
end

function report(label, lags, values)
  [peak, k] = max(values);
  if isnan(peak)
    fprintf('  %-46s %9s %12s\n', label, '-', 'no value');
  else
    fprintf('  %-46s %+6d ms %12.4g\n', label, lags(k), peak);
  end
end

% ---------------------------------------------------------------------------
% The example recording

function rec = make_recording(trials, p, seed)
% Two channels and two spike trains, trial after trial. Times are sample
% indices from 0: sample k of a channel (MATLAB index k + 1) lies at time k,
% and a spike at time k falls on that sample.
  T = p.trial_length;
  t = (0:T - 1) / p.fs;                      % time within the trial, in s
  n = trials * T;
  gen = lcg_start(seed);

  % The slow wave: three components of 0.6 to 1.9 Hz with a random phase in
  % every trial, ten times the amplitude of the fast bursts.
  slow_hz = [0.6 1.1 1.9];
  slow_amp = [6 3 1.5];
  fast_lag = p.fast_lag / p.fs;
  slow_lead = -p.slow_lag / p.fs;

  slow1 = zeros(1, n); slow2 = zeros(1, n);
  fast1 = zeros(1, n); fast2 = zeros(1, n);
  for trial = 1:trials
    span = (trial - 1) * T + (1:T);
    [u, gen] = lcg_uniform(gen, numel(slow_hz));
    for k = 1:numel(slow_hz)
      phase = 2 * pi * u(k);
      slow1(span) = slow1(span) + slow_amp(k) * sin(2 * pi * slow_hz(k) * t + phase);
      slow2(span) = slow2(span) + slow_amp(k) * sin(2 * pi * slow_hz(k) * (t + slow_lead) + phase);
    end
    % Eight to twelve bursts per trial: a Gaussian envelope (sd 15-30 ms)
    % around a random centre, a frequency of 32-48 Hz. The frequency
    % changes from burst to burst, so that only the planted lag lines up
    % every burst and the neighbouring cycles at +-25 ms stay lower.
    [u, gen] = lcg_uniform(gen, 1);
    bursts = 8 + floor(5 * u);
    [u, gen] = lcg_uniform(gen, 4 * bursts);
    for b = 1:bursts
      centre = 0.05 + 1.9 * u(b);
      sd = 0.015 + 0.015 * u(bursts + b);
      hz = 32 + 16 * u(2 * bursts + b);
      phase = 2 * pi * u(3 * bursts + b);
      fast1(span) = fast1(span) + burst(t - centre, sd, hz, phase);
      fast2(span) = fast2(span) + burst(t - fast_lag - centre, sd, hz, phase);
    end
  end

  [noise1, gen] = lcg_normal(gen, n);
  [noise2, gen] = lcg_normal(gen, n);
  rec.lfp1 = slow1 + fast1 + 0.5 * noise1;
  rec.lfp2 = slow2 + fast2 + 0.5 * noise2;

  % Spikes: a Bernoulli draw per ms. The rate rises with the slow wave and,
  % much more steeply, at the peaks of the neuron's own channel's fast
  % oscillation.
  slow_scale = sum(slow_amp);
  rate1 = 10 * (1 + 0.8 * slow1 / slow_scale) + 400 * max(fast1, 0) .^ 4;
  rate2 = 10 * (1 + 0.8 * slow2 / slow_scale) + 400 * max(fast2, 0) .^ 4;
  [u1, gen] = lcg_uniform(gen, n);
  [u2, gen] = lcg_uniform(gen, n);
  rec.spikes1 = find(u1 < rate1 / p.fs) - 1;
  rec.spikes2 = find(u2 < rate2 / p.fs) - 1;
  rec.slow1 = slow1; rec.slow2 = slow2;
  rec.fast1 = fast1; rec.fast2 = fast2;
end

function probe = make_probe(rec, p, trials, seed)
% Six channels of a probe: the first channel's fast bursts reach channel k
% (k - 1) * 3 ms after channel 1 (shifted within each trial), all under the
% first channel's slow wave, each with noise of its own from a generator of
% its own, so that the two-channel recording above stays as it is.
  T = p.trial_length;
  probe.step = 3;
  channels = 6;
  n = trials * T;
  fast = reshape(rec.fast1, T, trials);
  gen = lcg_start(seed + 1);
  probe.lfp = zeros(n, channels);
  for k = 1:channels
    d = (k - 1) * probe.step;
    shifted = [zeros(d, trials); fast(1:T - d, :)];
    [noise, gen] = lcg_normal(gen, n);
    probe.lfp(:, k) = rec.slow1' + shifted(:) + 0.5 * noise';
  end
  probe.lags = ((1:channels) - 1) * probe.step;
end

function y = burst(t, sd, hz, phase)
  y = exp(-0.5 * (t / sd) .^ 2) .* cos(2 * pi * hz * t + phase);
end

% A 32-bit linear congruential generator, x <- (1664525 x + 1013904223)
% mod 2^32, computed exactly in double precision so that MATLAB and Octave
% draw the same numbers. Long runs are drawn 1024 at a time: column b of a
% block holds states (b-1)*1024 + 1 ... b*1024, each column made from the one
% before by the 1024-step jump x <- (A x + C) mod 2^32.

function gen = lcg_start(seed)
  gen.x = mod(seed, 4294967296);
  gen.block = 1024;
  a = 1664525; c = 1013904223; m = 4294967296;
  A = 1; C = 0;
  for i = 1:gen.block
    A = mulmod(a, A);
    C = mod(a * C + c, m);
  end
  gen.jump_a = A;
  gen.jump_c = C;
end

function [u, gen] = lcg_uniform(gen, n)
% n numbers in (0, 1), as a row.
  a = 1664525; c = 1013904223; m = 4294967296;
  k = gen.block;
  first = zeros(k, 1);
  x = gen.x;
  for i = 1:min(k, n)
    x = mod(a * x + c, m);
    first(i) = x;
  end
  if n <= k
    states = first(1:n);
  else
    columns = ceil(n / k);
    states = zeros(k, columns);
    states(:, 1) = first;
    for b = 2:columns
      states(:, b) = mod(mulmod(gen.jump_a, states(:, b - 1)) + gen.jump_c, m);
    end
    states = states(1:n);
  end
  if n > 0
    gen.x = states(n);
  end
  u = (reshape(states, 1, n) + 0.5) / m;
end

function [z, gen] = lcg_normal(gen, n)
% n standard normal numbers (Box-Muller), as a row.
  half = ceil(n / 2);
  [u, gen] = lcg_uniform(gen, 2 * half);
  r = sqrt(-2 * log(u(1:half)));
  z = [r .* cos(2 * pi * u(half + 1:end)), r .* sin(2 * pi * u(half + 1:end))];
  z = z(1:n);
end

function r = mulmod(a, x)
% (a * x) mod 2^32 for integers 0 <= a, x < 2^32, without leaving the
% integers that a double holds exactly: a is split into 16-bit halves.
  high = floor(a / 65536);
  low = a - 65536 * high;
  r = mod(mod(high * x, 65536) * 65536 + low * x, 4294967296);
end

% ---------------------------------------------------------------------------
% Figures

function files = draw_figures(folder, lags, c, p)
  restore = file_only_graphics(); %#ok<NASGU>
  scaled_names = {'scaled', 'scaled, Fisher Z'};
  scaled_title = sprintf('Scaled (S = %d ms): mean %%s', p.segment);

  analog.file = fullfile(folder, 'analog_classic_vs_scaled.png');
  analog.heading = sprintf(['Two LFP channels: 40 Hz bursts coupled at %+d ms under ' ...
                            'a slow wave ten times stronger (at %+d ms)'], p.fast_lag, p.slow_lag);
  analog.xlabel = 'lag (ms), positive: channel 2 later';
  analog.left = struct('curves', {{c.analog_classic(1, :)}}, 'names', {{'classic'}}, ...
    'title', 'Classic: mean product per pair', 'unit', 'mean product');
  analog.right = struct('curves', {{c.analog_scaled(1, :), c.analog_fisher(1, :)}}, ...
    'names', {scaled_names}, 'title', sprintf(scaled_title, 'Pearson r'), 'unit', 'r');

  spikes.file = fullfile(folder, 'spike_trains.png');
  spikes.heading = 'Two spike trains, each locked to the fast oscillation of its channel';
  spikes.xlabel = 'lag (ms), positive: train 2 later';
  spikes.left = struct('curves', {{c.events_counts(1, :)}}, 'names', {{'coincidences'}}, ...
    'title', 'Raw coincidences', 'unit', 'coincidences per 1 ms bin');
  spikes.right = struct('curves', {{c.events_scaled(1, :), c.events_fisher(1, :)}}, ...
    'names', {scaled_names}, 'title', sprintf(scaled_title, 'phi'), 'unit', 'phi');

  mixed.file = fullfile(folder, 'spikes_vs_lfp.png');
  mixed.heading = 'Spike train 1 against LFP channel 2';
  mixed.xlabel = 'lag (ms), positive: channel 2 after the spike';
  mixed.left = struct('curves', {{c.mixed_classic(1, :)}}, 'names', {{'average'}}, ...
    'title', 'Spike-triggered average', 'unit', 'mean sample');
  mixed.right = struct('curves', {{c.mixed_scaled(1, :), c.mixed_fisher(1, :)}}, ...
    'names', {scaled_names}, 'title', sprintf(scaled_title, 'point-biserial r'), 'unit', 'r');

  files = {two_panels(analog, lags, p), two_panels(spikes, lags, p), two_panels(mixed, lags, p)};
end

function restore = file_only_graphics()
% In Octave, a file-only toolkit, so that the figures render without a
% display; its notice about being unmaintained, and print's about
% Ghostscript (not needed for the cairo PNG device), are noise here. The
% returned object puts the previous toolkit and warnings back when it is
% cleared, however the drawing ends. MATLAB draws as it is.
  restore = [];
  if exist('OCTAVE_VERSION', 'builtin') == 0
    return;
  end
  previous_toolkit = graphics_toolkit();
  previous_warnings = warning();
  warning('off', 'Octave:gnuplot-graphics');
  warning('off', 'print:nogs');
  graphics_toolkit('gnuplot');
  restore = onCleanup(@() restore_graphics(previous_toolkit, previous_warnings));
end

function restore_graphics(toolkit, warnings)
  graphics_toolkit(toolkit);
  warning(warnings);
end

function file = two_panels(layout, lags, p)
% One figure: a classic correlogram on the left, its scaled counterpart on
% the right, under a common heading.
  file = layout.file;
  f = figure('visible', 'off', 'position', [50 50 1100 440], 'color', 'w', ...
             'paperpositionmode', 'auto');
  top = axes('parent', f, 'position', [0 0.92 1 0.08], 'visible', 'off');
  text(0.5, 0.5, layout.heading, 'parent', top, 'units', 'normalized', ...
       'horizontalalignment', 'center', 'fontsize', 12);
  panel(axes('parent', f, 'position', [0.07 0.13 0.40 0.70]), lags, p, layout.left, layout.xlabel);
  panel(axes('parent', f, 'position', [0.57 0.13 0.40 0.70]), lags, p, layout.right, layout.xlabel);
  write_png(f, file);
end

function write_png(f, file)
% Writes figure f to a PNG file and closes it; an error if no file came out.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    print(f, file, '-dpngcairo');
  else
    print(f, file, '-dpng', '-r0');
  end
  close(f);
  listing = dir(file);
  if isempty(listing) || listing(1).bytes == 0
    error('corrkit_demo:figure', 'the figure %s was not written', file);
  end
end

function panel(ax, lags, p, layout, label)
% The curves of one correlogram, lag 0 and the planted lag marked. NaN
% values are plotted as they are, so lags without a value stay gaps.
  styles = {'-', '--'};
  colours = {[0 0.35 0.7], [0.85 0.4 0]};
  hold(ax, 'on');
  handles = [];
  for i = 1:numel(layout.curves)
    handles = [handles, plot(ax, lags, layout.curves{i}, styles{i}, 'color', colours{i}, ...
                             'linewidth', 1.5)];
  end
  values = [layout.curves{:}];
  values = values(isfinite(values));
  if isempty(values)
    limits = [-1 1];
  else
    limits = [min(values) max(values)];
    if limits(1) == limits(2)
      limits = limits + [-1 1];
    end
    % Head room above the curves for the legend.
    limits = limits + [-0.08 0.40] * (limits(2) - limits(1));
  end
  zero = plot(ax, [0 0], limits, '-', 'color', [0.4 0.4 0.4]);
  planted = plot(ax, [p.fast_lag p.fast_lag], limits, ':', 'color', [0.8 0 0], 'linewidth', 1.5);
  hold(ax, 'off');
  set(ax, 'xlim', [lags(1) lags(end)], 'ylim', limits, 'box', 'on', 'xtick', lags(1):20:lags(end));
  xlabel(ax, label);
  ylabel(ax, layout.unit);
  title(ax, layout.title);
  legend([handles zero planted], [layout.names, {'lag 0', sprintf('planted %+d ms', p.fast_lag)}], ...
         'location', 'northeast');
end

function file = draw_probe(folder, lags, C, probe, p)
% A grid of the probe's correlograms from one corrkit_scaled call: row i,
% column j is channel i against channel j (positive lag: channel j later),
% with the planted lag marked. The diagonal holds the autocorrelograms,
% whose 1 at lag 0 is cut off by the common scale of the others.
  file = fullfile(folder, 'probe_all_pairs.png');
  restore = file_only_graphics(); %#ok<NASGU>
  channels = size(C.r, 2);
  window = lags >= -30 & lags <= 30;
  cross = C.r(window, ~eye(channels));
  limits = [min(cross(:)) max(cross(:))];
  limits = limits + [-0.1 0.25] * (limits(2) - limits(1));
  f = figure('visible', 'off', 'position', [50 50 1000 900], 'color', 'w', ...
             'paperpositionmode', 'auto');
  top = axes('parent', f, 'position', [0 0.94 1 0.06], 'visible', 'off');
  text(0.5, 0.5, sprintf(['All %d pairs of a %d-channel probe from one corrkit_scaled call ' ...
                          '(S = %d ms): the 40 Hz bursts cross it %d ms per channel'], ...
                         channels ^ 2, channels, p.segment, probe.step), ...
       'parent', top, 'units', 'normalized', 'horizontalalignment', 'center', 'fontsize', 11, ...
       'interpreter', 'none');
  left = 0.08; bottom = 0.07; width = 0.9 / channels; height = 0.86 / channels;
  for i = 1:channels
    for j = 1:channels
      ax = axes('parent', f, 'position', ...
                [left + (j - 1) * width, bottom + (channels - i) * height, 0.92 * width, 0.88 * height]);
      planted = probe.lags(j) - probe.lags(i);
      plot(ax, [planted planted], limits, ':', 'color', [0.8 0 0], 'linewidth', 1.5);
      hold(ax, 'on');
      plot(ax, lags, C.r(:, i, j), '-', 'color', [0 0.35 0.7], 'linewidth', 1.2);
      hold(ax, 'off');
      set(ax, 'xlim', [-30 30], 'ylim', limits, 'box', 'on', 'xtick', [-20 0 20]);
      if i < channels
        set(ax, 'xticklabel', {});
      else
        xlabel(ax, sprintf('lag (ms), ch %d later', j));
      end
      if j > 1
        set(ax, 'yticklabel', {});
      else
        ylabel(ax, sprintf('ch %d: r', i));
      end
    end
  end
  write_png(f, file);
end
