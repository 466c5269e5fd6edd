function C = corrkit_ccg(varargin)
% CORRKIT_CCG  Spike-train correlograms of every pair of many units, in bins,
% the way spike-sorting labs read them, in one call, on all cores.
%
%   C = corrkit_ccg(trains, 'Bin', B, 'Window', K)
%   C = corrkit_ccg(trainsA, trainsB, 'Bin', B, 'Window', K)
%   C = corrkit_ccg(..., Name, Value, ...)
%
% Counts, for every pair (train i, train j), the spikes of j at each lag
% d = t_j - t_i from the spikes of i (j later is a positive lag), in bins of
% B sampling units, K bins on each side of lag 0. The counts are exact
% integers. By default the whole recording is one trial; with 'Trials' no
% pair of spikes from two trials ever meets. Prints nothing (unless
% 'Progress' is on).
%
% Inputs
%   trains   event trains: a cell array of numeric vectors, one unit per
%            cell, each holding ascending time stamps in sampling units
%            (samples). Stamps must be whole numbers (any numeric class;
%            2.0 is taken, 2.5 is refused: times in seconds must be
%            multiplied by the sampling rate first); NaN and infinite stamps
%            are refused. Sampled channels are refused: they are for
%            corrkit_classic and corrkit_scaled.
%            With one set, every ordered pair within it, autocorrelograms
%            included; with two (trainsA, trainsB), every pair of A x B.
%
% Options ('Bin' and 'Window' are required)
%   'Bin'          B >= 1, the bin width in sampling units
%   'Window'       K >= 1, the bins on each side of lag 0
%   'Bins'         the bin convention, on integer lags d:
%                    'centered' (default): bin k = d / B rounded half away
%                      from zero, k = -K..K (2K + 1 bins). The correlogram
%                      of (j, i) is exactly the reverse of that of (i, j).
%                      For an even B the centre bin holds B - 1 lags and
%                      every other bin B lags (C.lag_counts).
%                    'floor': bin k = floor(d / B), k = -K..K-1 (2K bins),
%                      bin k covering the lags [kB, (k + 1)B).
%   'SelfPairs'    false (default): in an autocorrelogram (a train against
%                  itself, one set given) each spike paired with itself at
%                  lag 0 is left out; distinct spikes with equal stamps
%                  still pair, and another train's spikes are never left
%                  out. true keeps them.
%   'Normalize'    what the bins hold:
%                    'count' (default): coincidence counts, exact integers
%                    'per_reference': counts / the reference train's (i's)
%                      spikes in the trials
%                    'rate': in Hz, counts / (reference spikes x the bin's
%                      own width in seconds: its lag count / SamplingRate);
%                      needs 'SamplingRate'
%                    'expected': observed / expected under independence
%                      within the trials (per trial n_i n_j (L - |d|) / L^2,
%                      summed over the trials and the bin's lags; n_i (n_i -
%                      1) for an autocorrelogram without self-pairs), so 1
%                      is chance; NaN where nothing is expected
%   'SamplingRate' the sampling rate in Hz of the stamps (and of 'Bin',
%                  'Span', 'Trials' and 'Jitter'); gives C.lag_times
%   'EventRate'    the rate in Hz at which the stamps were counted, when it
%                  differs from 'SamplingRate' (which it needs): every stamp
%                  is converted to the nearest sampling unit, t x
%                  SamplingRate / EventRate rounded half away from zero,
%                  before anything else. Equal rates change nothing.
%   'Trials'       [] (default): the whole recording as one trial, over
%                  'Span' when given, else from the earliest stamp to one
%                  past the latest; a scalar T: trials [0 T), [T 2T), ...
%                  (as many as the latest stamp needs); or a K x 2 matrix of
%                  [onset offset) rows in sampling units, each trial on its
%                  own (they may overlap, leave gaps and have any lengths)
%   'Span'         [start stop]: the whole recording's range [start stop)
%                  in sampling units (a sorter knows the recording's
%                  length); only without 'Trials'
%   'Pairs'        'upper': only the pairs i <= j (one set only; with
%                  centred bins the others are their mirrors, so half the
%                  memory); or a P x 2 matrix of 1-based indices [i j];
%                  default: every ordered pair
%   'Threads'      the number of threads; 0 (default): all cores
%   'KeepTrials'   false (default); true adds every trial's raw counts and
%                  reference spikes
%   'Progress'     false (default); true prints a line of progress at most
%                  once a second during calls that take longer than a second
%   'Surrogate'    surrogate correlograms for significance, computed with the
%                  observed ones: 'shift' (trial k of A against trial k + s
%                  of B for every shift s = 1..K-1, or 'Surrogates' of them
%                  drawn without repetition), 'shuffle' (trials paired by
%                  random permutations without fixed points) or 'jitter'
%                  (every spike of B's trains moved to a uniform time in its
%                  window of 'Jitter' units from its trial's onset). Trials
%                  of different lengths are paired over their common length.
%   'Surrogates'   their number (default: every shift; 1000 for 'shuffle'
%                  and 'jitter')
%   'Jitter'       J, the jitter window in sampling units
%   'Alpha'        the two-sided level of the bands (default 0.05)
%   'Seed'         the seed (default 0): the same seed gives the same
%                  surrogates on every machine and for every thread count
%   Option names may be written in any case.
%
% Result: a struct C with
%   lags          1 x nbins: the bin indices k (-K..K centred, -K..K-1 floor)
%   r             nbins x nA x nB: the correlogram of (i, j) in C.r(:, i, j);
%                 with 'Pairs' (a list or 'upper'): nbins x P, pair p in
%                 C.r(:, p)
%   bin_edges     1 x (nbins + 1): bin k holds the lags [bin_edges(k),
%                 bin_edges(k + 1)) in sampling units
%   bin_centers   1 x nbins: each bin's nominal centre in sampling units
%                 (k B centred, (k + 1/2) B floor)
%   lag_counts    1 x nbins: the number of integer lags in each bin
%   lag_times     1 x nbins: bin_centers in seconds ([] without
%                 'SamplingRate')
%   trials        the K x 2 [onset offset) ranges used
%   span          [start stop) of the whole recording ([] with 'Trials')
%   pairs         the P x 2 1-based pairs of the columns of r with 'Pairs'
%                 ([] for every pair)
%   method        'binned-count'
%   one_set       true when one set was given (a pair (i, i) is then a
%                 train against itself)
%   bin, window, convention, normalize, self_pairs, sampling_rate
%                 the binning as understood (sampling_rate [] when unknown)
%   params        T ([] unless a scalar T), Pairs (as given), Threads (0
%                 given as the number of cores), KeepTrials
%   trial_sum, trial_count   with 'KeepTrials', nbins x nA x nB x K (or
%                 nbins x P x K): each trial's counts and reference spikes
%   surrogate     with 'Surrogate': a struct with method, n, seed, alpha
%                 and, shaped like r, mean (the surrogate mean), lower and
%                 upper (the pointwise band: the alpha/2 and 1 - alpha/2
%                 quantiles), global_lower and global_upper (the band m -+ q
%                 s the whole correlogram leaves in alpha of the surrogates;
%                 m, s the bin's surrogate mean and standard deviation, q the
%                 1 - alpha quantile of every surrogate's largest |x - m| /
%                 s) and p ((1 + surrogates at least as far from m as r) /
%                 (1 + n)); and global_p, one per pair (nA x nB, or P x 1):
%                 (1 + surrogates whose largest |x - m| / s over the bins is
%                 at least the observed one's) / (1 + n); NaN where no
%                 surrogate has a value
%   corrected     with 'Surrogate': r - surrogate.mean
%
% The values are the same bits as those of Python's corrkit.ccg for the same
% arguments, whatever 'Threads' is.
%
% Errors: corrkit:invalidInput names the argument or option (checked before
% any work); corrkit:outOfMemory when the result cannot be allocated;
% corrkit:interrupted after Ctrl-C, which stops a call within a tenth of a
% second and frees everything (in Octave; in MATLAB when corrkit_build
% compiled the function).
%
% Example: 1 ms bins, +-50 ms, of 20 units recorded at 30 kHz for 100 s
%   fs = 30000;
%   trains = arrayfun(@(k) find(rand(1, 100 * fs) < 5 / fs) - 1, 1:20, ...
%                     'UniformOutput', false);
%   C = corrkit_ccg(trains, 'Bin', 30, 'Window', 50, 'SamplingRate', fs, ...
%                   'Span', [0 100 * fs], 'Normalize', 'rate');
%   bar(1000 * C.lag_times, C.r(:, 3, 5), 1);     % unit 5 around unit 3, Hz
%   xlabel('lag (ms)');
%
% See also corrkit_classic, corrkit_scaled.

  error('corrkit:notBuilt', ['corrkit_ccg: the MEX file is not on the path; build it ' ...
        '(corrkit_build, or CMake) and add its folder to the path']);
end
