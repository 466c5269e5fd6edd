function rec = corrkit_recording(channels, samples, trains, span, seed)
% CORRKIT_RECORDING  A random recording for the batch functions' tests:
% `channels` columns of `samples` samples (a shared oscillation, each
% channel shifted by a few samples, under noise), and `trains` ascending
% spike trains over [0, span) with now and then a repeated time stamp.
% Returns rec.lfp (samples x channels), rec.trains (a 1 x trains cell of
% row vectors of doubles).
  rand('seed', seed);
  randn('seed', seed);
  t = (0:samples - 1)';
  rec.lfp = zeros(samples, channels);
  for c = 1:channels
    rec.lfp(:, c) = sin(0.3 * (t + 2 * c)) + 0.7 * randn(samples, 1);
  end
  rec.trains = cell(1, trains);
  for c = 1:trains
    times = find(rand(1, span) < 0.06) - 1;
    repeated = times(rand(size(times)) < 0.05);
    rec.trains{c} = sort([times, repeated]);
  end
end
