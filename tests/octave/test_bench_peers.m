function test_bench_peers()
% The Octave peers that the benchmark in bench/octave times the plug-ins
% against compute what the plug-ins compute: same lags, same segment and
% trial rules (equal counts, NaN in the same places), values within
% single-precision rounding. Keeps the peer timings honest as the plug-ins
% change.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'bench', 'octave'));
  check_peers();
end
