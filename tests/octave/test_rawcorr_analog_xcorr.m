function test_rawcorr_analog_xcorr()
% RawcorrAnalog against the signal package's xcorr.
%
% Lag convention: RawcorrAnalog's lag d pairs A(t) with B(t + d), while
% xcorr(A, B) at lag m pairs A(n + m) with B(n). So for one trial
%   R(1, W+1+d) == X(W+1-d),  X = xcorr(A, B, W),
% that is R == fliplr(xcorr(A, B, W)) == xcorr(B, A, W).
% Flags: 0 = 'none'; 1 = 'biased' (divides by the lag-0 pair count, the
% signal length for one trial); 3 = 'unbiased' (each lag by its own pair
% count N - |d|); 2 = 'unbiased' times N.
  pkg load signal;

  % The mirror on a small case: B repeats A two samples later, so our lag +2
  % (column W+3) holds the match and xcorr has it at lag -2. xcorr works
  % through the FFT, hence the rounding to integers.
  A = [1 2 3 0 0];
  B = [0 0 1 2 3];
  X = round(xcorr(A, B, 2));
  R = quiet(@() RawcorrAnalog(2, 5, A, B, 0));
  assert_same(X, [14 8 3 0 0], 'xcorr puts the delay at negative lags');
  assert_same(R, [0 0 3 8 14], 'lag +d has B d samples later');
  assert_same(R, fliplr(X), 'mirror');

  randn('state', 5);
  n = 1000;
  w = 40;
  a = randn(1, n);
  b = 0.6 * [zeros(1, 7) a(1:end-7)] + randn(1, n);   % B follows A by 7 samples
  % Bound on the error of single-precision products summed in single
  % precision, including the rounding of the samples: (N + 3) units of
  % roundoff times the sum of |products|, which is at most |A| |B|.
  scale = (n + 3) * eps('single') / 2 * norm(a) * norm(b);
  options = {0, 'none',     1;
             1, 'biased',   n;
             3, 'unbiased', n - abs(-w:w);
             2, 'unbiased', (n - abs(-w:w)) / n};
  for i = 1:rows(options)
    [flag, option, divisor] = options{i, :};
    R = quiet(@() RawcorrAnalog(w, n, a, b, flag));
    X = xcorr(a, b, w, option);
    if flag == 2
      X = X * n;
    end
    err = max(abs(R - fliplr(X)) .* divisor);
    assert(err <= scale, 'flag %d vs xcorr ''%s'': error %g above %g', flag, option, err, scale);
    [~, peak] = max(R);
    assert(peak == w + 1 + 7, 'flag %d: peak in column %d', flag, peak);
    % Column W+1+d against xcorr's W+1-d, lag by lag.
    for d = [-w -7 0 7 w]
      assert(abs(R(w + 1 + d) - X(w + 1 - d)) * divisor(min(end, w + 1 + d)) <= scale, ...
             'flag %d, lag %d', flag, d);
    end
  end

  % Several trials: the raw correlogram is the sum of each trial's own
  % xcorr; no pair crosses a trial boundary.
  t = 250;
  X = zeros(1, 2 * w + 1);
  for i = 0:n / t - 1
    k = i * t + (1:t);
    X = X + xcorr(a(k), b(k), w);
  end
  R = quiet(@() RawcorrAnalog(w, t, a, b, 0));
  err = max(abs(R - fliplr(X)));
  assert(err <= scale, 'trials: error %g above %g', err, scale);
  assert(max(abs(R - fliplr(xcorr(a, b, w)))) > 10 * scale, 'trials differ from one long trial');
end
