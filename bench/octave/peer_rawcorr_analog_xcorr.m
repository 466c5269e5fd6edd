function R = peer_rawcorr_analog_xcorr(W, T, a, b)
% PEER_RAWCORR_ANALOG_XCORR  Raw lagged-product correlogram (RawcorrAnalog
% with flag 0) as the sum of the signal package's xcorr over the trials, one
% call per trial. xcorr(a, b) pairs a(n + m) with b(n), the mirror of our lag
% d (a(t) with b(t + d)), hence the flip. Needs `pkg load signal`.
  a = double(a(:))';
  b = double(b(:))';
  nA = numel(a);
  nB = numel(b);
  X = zeros(1, 2 * W + 1);
  for i = 0:min(ceil(nA / T), ceil(nB / T)) - 1
    X = X + xcorr(a(i * T + 1:min(nA, i * T + T)), b(i * T + 1:min(nB, i * T + T)), W);
  end
  R = fliplr(X);
end
