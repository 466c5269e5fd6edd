function R = peer_rawcorr_analog_fft(W, T, a, b)
% PEER_RAWCORR_ANALOG_FFT  Raw lagged-product correlogram (RawcorrAnalog with
% flag 0) for all trials at once: one FFT per trial column, zero-padded so
% that no lag wraps around, the cross spectra summed over trials and one
% inverse FFT. Lag d pairs a(t) with b(t + d).
  a = double(a(:));
  b = double(b(:));
  trials = min(ceil(numel(a) / T), ceil(numel(b) / T));
  % Zeros past a signal's end add nothing, as no pair reaches there.
  A = zeros(T, trials);
  B = zeros(T, trials);
  A(1:min(end, numel(a))) = a(1:min(end, T * trials));
  B(1:min(end, numel(b))) = b(1:min(end, T * trials));
  n = 2 ^ nextpow2(T + W);
  c = real(ifft(sum(conj(fft(A, n)) .* fft(B, n), 2)));
  R = [c(n - W + 1:n); c(1:W + 1)]';
end
