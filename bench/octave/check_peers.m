function check_peers()
% CHECK_PEERS  Compares every peer of the benchmark with its plug-in on small
% inputs that reach the rules of segments, trials and edges, so that each
% timing compares the same quantity. Raises an error on the first mismatch.
% Needs the plug-ins and this folder on the path.
  pkg load signal;
  % Plug-ins work in single precision: sums of a few hundred terms agree
  % with the double-precision peers to about 1e-6.
  tol = 2e-5;
  randn('state', 3);
  rand('state', 3);

  % SegcorrAnalog: complete trials, then a last trial that the two signals
  % cut at different lengths; a missing sample, a constant stretch, and W = T.
  a = randn(1, 1000);
  b = 0.5 * [zeros(1, 4) a(1:end-4)] + randn(1, 1000);
  b = b(1:950);
  a(333) = NaN;
  b(500:540) = 0.1;
  for fisher = [0 1]
    for p = {[10 10 100], [7 30 30], [30 5 100]}
      [S, W, T] = deal(p{1}(1), p{1}(2), p{1}(3));
      peer_compare(run_quiet(@() SegcorrAnalog(S, W, T, a, b, fisher)), ...
                   peer_segcorr_analog(S, W, T, a, b, fisher), tol, ...
                   sprintf('SegcorrAnalog S=%d W=%d T=%d fisher=%d', S, W, T, fisher));
    end
  end
  R = run_quiet(@() SegcorrAnalog(10, 3, 50, a(1:200), a(1:200), 0));
  assert(R(1, 4) == 1, 'identical signals correlate fully at lag 0');
  peer_compare(R, peer_segcorr_analog(10, 3, 50, a(1:200), a(1:200), 0), tol, 'identical');

  % SegcorrEvents: trains with partly synchronous events (B follows A by 3),
  % repeated time stamps, negative times in trial 0 and trial -1, and trials
  % that only one train reaches.
  ta = sort([-130 -40 -3 find(rand(1, 900) < 0.08) 250 250 251]);
  tb = sort([-120 -7 ta(rand(size(ta)) < 0.5) + 3 find(rand(1, 900) < 0.08) 251 640 640]);
  tb = tb(tb < 700 | tb >= 800);              % trial 7 of A alone
  for fisher = [0 1]
    for p = {[5 10 100], [7 4 100], [20 100 100], [1 3 100]}
      [S, W, T] = deal(p{1}(1), p{1}(2), p{1}(3));
      peer_compare(run_quiet(@() SegcorrEvents(S, W, T, ta, tb, fisher)), ...
                   peer_segcorr_events(S, W, T, ta, tb, fisher), tol, ...
                   sprintf('SegcorrEvents S=%d W=%d T=%d fisher=%d', S, W, T, fisher));
    end
  end

  % SegcorrMixed: a signal that rises 3 samples after each event and ends
  % inside a trial (events past its end), a missing sample, a constant
  % stretch, repeated time stamps and times in trial 0 below zero.
  te = sort([-20 find(rand(1, 1300) < 0.06) 401 401 1205]);
  x = randn(1, 1180);
  late = te(te >= 0 & te + 3 < 1180);
  x(late + 4) = x(late + 4) + 1.5;
  x(610) = NaN;
  x(700:760) = 2;
  for fisher = [0 1]
    for p = {[6 12 50], [10 3 100], [25 25 50], [4 50 50]}
      [S, W, T] = deal(p{1}(1), p{1}(2), p{1}(3));
      peer_compare(run_quiet(@() SegcorrMixed(S, W, T, te, x, fisher)), ...
                   peer_segcorr_mixed(S, W, T, te, x, fisher), tol, ...
                   sprintf('SegcorrMixed S=%d W=%d T=%d fisher=%d', S, W, T, fisher));
    end
  end

  % RawcorrAnalog: several trials, the last one cut at different lengths.
  a = randn(1, 1000);
  b = 0.6 * [zeros(1, 7) a(1:end-7)] + randn(1, 1000);
  b = b(1:930);
  for p = {[40 250], [20 1000], [100 100]}
    [W, T] = deal(p{1}(1), p{1}(2));
    R = run_quiet(@() RawcorrAnalog(W, T, a, b, 0));
    % Single-precision products and sums against the magnitude they add up.
    scale = (numel(a) + 3) * eps('single') / 2 * norm(a) * norm(b);
    for peer = {@peer_rawcorr_analog_xcorr, @peer_rawcorr_analog_fft}
      P = peer{1}(W, T, a, b);
      assert(isequal(size(R), size(P)) && max(abs(R - P)) <= scale, ...
             'RawcorrAnalog W=%d T=%d against %s: error %g above %g', W, T, ...
             func2str(peer{1}), max(abs(R - P)), scale);
    end
  end

  % RawcorrEvents: exact counts; per reference event with flag 1.
  for p = {[5 100], [100 100], [30 250]}
    [W, T] = deal(p{1}(1), p{1}(2));
    for flag = [0 1]
      peer_compare(run_quiet(@() RawcorrEvents(W, T, ta, tb, flag)), ...
                   peer_rawcorr_events(W, T, ta, tb, flag), eps('single'), ...
                   sprintf('RawcorrEvents W=%d T=%d flag=%d', W, T, flag));
    end
  end

  % RawcorrMixed: events at trial edges, past the signal's end, in trial -1;
  % lags that no event reaches (W = T) are NaN.
  x(610) = 0.25;
  te = sort([te -60 0 99 100 1179 1190]);
  for p = {[10 100], [50 50], [120 400]}
    [W, T] = deal(p{1}(1), p{1}(2));
    for flag = [0 1]
      peer_compare(run_quiet(@() RawcorrMixed(W, T, te, x, flag)), ...
                   peer_rawcorr_mixed(W, T, te, x, flag), tol, ...
                   sprintf('RawcorrMixed W=%d T=%d flag=%d', W, T, flag));
    end
  end
end

function R = run_quiet(call)
% The plug-ins print a trace on every call; it is captured and dropped.
  R = [];
  evalc('R = call();');
end
