function times = bench_corrkit_all_pairs(mex_dir, runs)
% BENCH_CORRKIT_ALL_PAIRS  All pairs of 32 LFP channels in one corrkit_scaled
% call, on one thread and on all cores, against a loop of SegcorrAnalog
% calls over the same 1024 ordered pairs, and prints the times.
%
%   bench_corrkit_all_pairs('build/mex')
%   bench_corrkit_all_pairs('build/mex', runs)   best of `runs` (default 5)
%
% from the repository root after a Release build. The workload: 32 channels
% at 1 kHz, 100 trials of 2000 samples, S = 25, W = 100; every channel holds
% a slow oscillation shared by all, reaching channel c c samples late, under
% noise of its own. Times are wall-clock (tic/toc), the best of the runs.
% The loop is what a user would write: one SegcorrAnalog call per pair on
% the columns of the matrix, its printed trace captured (evalc) and
% dropped, its rows stored; it runs on one core. Before timing, the loop's
% rows are checked to be the batch result's bits. The run takes a few
% minutes; on a shared machine, read the load figures printed with it.
  if nargin > 0 && ~isempty(mex_dir)
    addpath(mex_dir);
  end
  if nargin < 2
    runs = 5;
  end
  channels = 32; trials = 100; T = 2000; S = 25; W = 100;
  lfp = recording(channels, trials * T, 3);
  cores = nproc();

  [~, cpu] = system('lscpu | sed -n ''s/^Model name: *//p'' | head -n 1');
  printf('corrkit_scaled, all pairs of %d channels, %d x %d samples, S = %d, W = %d\n', ...
         channels, trials, T, S, W);
  printf('CPU: %s (%d cores available), Octave %s, %s\n', strtrim(cpu), cores, OCTAVE_VERSION, ...
         datestr(now, 'yyyy-mm-dd'));
  printf('load average before: %s\n', load_average());

  batch = corrkit_scaled(lfp, [], S, W, T);
  looped = plugin_loop(lfp, S, W, T);
  same = isequal(typecast(looped(:), 'uint64'), typecast(batch.r(:), 'uint64'));
  if ~same
    error('bench_corrkit_all_pairs:mismatch', 'the loop of SegcorrAnalog differs from corrkit_scaled');
  end
  printf('The loop''s %d correlograms are the batch result''s bits.\n', channels ^ 2);

  times.all_cores = best(@() corrkit_scaled(lfp, [], S, W, T), runs);
  times.one_thread = best(@() corrkit_scaled(lfp, [], S, W, T, 'Threads', 1), max(1, ceil(runs / 2)));
  times.loop = best(@() plugin_loop(lfp, S, W, T), max(1, ceil(runs / 2)));
  printf('load average after: %s\n\n', load_average());

  printf('| call | time | loop / call |\n|---|---:|---:|\n');
  printf('| loop of %d SegcorrAnalog calls | %.2f s | 1.0x |\n', channels ^ 2, times.loop);
  printf('| corrkit_scaled, ''Threads'', 1 | %.2f s | %.1fx |\n', times.one_thread, times.loop / times.one_thread);
  printf('| corrkit_scaled, all %d cores | %.2f s | %.1fx |\n', cores, times.all_cores, times.loop / times.all_cores);
  printf('\nall cores against the loop: %.1fx = %.2f x cores (target: at least 0.8 x cores)\n', ...
         times.loop / times.all_cores, times.loop / times.all_cores / cores);
  printf('all cores against one thread: %.1fx\n', times.one_thread / times.all_cores);
end

function lfp = recording(channels, n, seed)
  randn('state', seed);
  shared = filter(1, [1 -1.9 0.95], randn(n + channels, 1)) / 10;
  lfp = zeros(n, channels);
  for c = 1:channels
    lfp(:, c) = shared(channels + 1 - c:end - c) + randn(n, 1);
  end
end

% The correlogram rows of every ordered pair, (2W+1) x 32 x 32 like C.r.
function r = plugin_loop(lfp, S, W, T)
  channels = size(lfp, 2);
  r = zeros(2 * W + 1, channels, channels);
  evalc(['for i = 1:channels, for j = 1:channels, ' ...
         'R = SegcorrAnalog(S, W, T, lfp(:, i), lfp(:, j), 0); r(:, i, j) = R(1, :)''; end, end']);
end

function seconds = best(call, runs)
  seconds = inf;
  for k = 1:runs
    started = tic();
    call();
    seconds = min(seconds, toc(started));
  end
end

function text = load_average()
  text = strtrim(fileread('/proc/loadavg'));
end
