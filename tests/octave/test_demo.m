function test_demo()
% TEST_DEMO  The demo, on a smaller recording, writes its figures and finds
% the fast coupling that the recording holds.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'demo'));
  folder = tempname();
  cleanup = onCleanup(@() remove_folder(folder));

  text = evalc('results = corrkit_demo(struct(''trials'', 20, ''output_folder'', folder));');

  % Every figure is a non-empty PNG file in the folder, and the summary says
  % where they are.
  names = {'analog_classic_vs_scaled.png', 'spike_trains.png', 'spikes_vs_lfp.png', ...
           'probe_all_pairs.png'};
  listing = dir(fullfile(folder, '*.png'));
  assert(isequal(sort({listing.name}), sort(names)), 'figures written: %s', strjoin({listing.name}, ', '));
  for i = 1:numel(names)
    file = fullfile(folder, names{i});
    fid = fopen(file, 'r');
    signature = fread(fid, 8, 'uint8')';
    fclose(fid);
    assert(isequal(signature, [137 80 78 71 13 10 26 10]), '%s is not a PNG file', names{i});
    assert(~isempty(strfind(text, file)), 'the summary does not name %s', file);
  end

  % The scaled correlogram of the two channels, plain and Fisher: a value
  % at every lag (each lag has coefficients here), peaking within one bin
  % of the planted lag.
  lags = results.lags;
  planted = results.parameters.fast_lag;
  for name = {'analog_scaled', 'analog_fisher'}
    R = results.correlograms.(name{1});
    assert(isequal(size(R), [3 numel(lags)]), '%s: size', name{1});
    assert(all(R(3, :) > 0), '%s: a lag without coefficients', name{1});
    assert(all(isfinite(R(1, :))), '%s: a value that is not finite', name{1});
    [~, k] = max(R(1, :));
    assert(abs(lags(k) - planted) <= 1, '%s peaks at %+d, planted %+d', name{1}, lags(k), planted);
  end

  % The probe's correlograms, all pairs from one corrkit_scaled call: every
  % pair of distinct channels peaks within one bin of the lag planted
  % between them.
  C = results.correlograms.probe;
  channels = size(results.probe.lfp, 2);
  assert(isequal(size(C.r), [numel(lags) channels channels]), 'probe: size');
  [~, k] = max(C.r, [], 1);
  peaks = reshape(lags(k), channels, channels);
  planted = results.probe.lags - results.probe.lags';  % (i, j): lag of j minus lag of i
  off = ~eye(channels);
  assert(all(abs(peaks(off) - planted(off)) <= 1), 'probe peaks %s, planted %s', ...
         mat2str(peaks), mat2str(planted));
end
