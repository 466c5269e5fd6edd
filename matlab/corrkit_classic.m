function C = corrkit_classic(varargin)
% CORRKIT_CLASSIC  Classic correlograms of every pair of many channels or
% spike trains, in one call, on all cores.
%
%   C = corrkit_classic(A, B, W, trials)
%   C = corrkit_classic(A, B, W, trials, Name, Value, ...)
%
% Computes for every pair (A's i, B's j) what RawcorrAnalog, RawcorrEvents or
% RawcorrMixed computes for one pair, per lag -W..W, trial by trial: no pair
% of samples or events from two trials ever meets. Prints nothing (unless
% 'Progress' is on).
%
% Inputs
%   A, B    Sampled channels: a real numeric matrix, samples x channels (a
%           row or column vector is one channel). Sample i of a channel
%           (MATLAB index i + 1) lies at time i. Or event trains: a cell array
%           of numeric vectors, one train per cell, each holding ascending
%           time stamps in sampling units. Fractions are truncated toward
%           zero; NaN and infinite stamps are refused (the plug-ins would
%           read them as -2^31); stamps below 0 lie in no trial.
%           The kinds choose the method:
%             channels x channels  lagged products  ('lagged-product', as RawcorrAnalog)
%             trains x trains      coincidences     ('coincidence', as RawcorrEvents)
%             trains x channels    triggered average ('triggered-average', as RawcorrMixed)
%           Channels x trains is refused: put the trains first.
%           B = [] pairs A with itself: every ordered pair within A,
%           autocorrelograms included.
%   W       the correlation window: lags -W..W (>= 1)
%   trials  a scalar T: trials [0 T), [T 2T), ... as the plug-ins cut them
%           (the last one clipped to the signals; for trains alone, as many
%           as the latest event needs); or a K x 2 matrix of [onset offset)
%           rows in sampling units, each trial processed on its own (the
%           trials may overlap, leave gaps and have any lengths).
%   W and T are truncated toward zero, as the plug-ins truncate them.
%
% Options
%   'Normalize'   the plug-ins' flag, truncated toward zero, or its name
%                 (default 0): 0 'unnormalized', 1 'normalized',
%                 2 'unnormalized-unbiased', 3 'normalized-unbiased'
%                 (names in lower case, as char or string), meaning:
%                   lagged products    0 the sum (biased), 1 sum / Z (biased),
%                                      2 (sum / c) x Z, 3 sum / c (c pairs at
%                                      the lag, Z at lag 0)
%                   coincidences       0 counts, 1 per reference event
%                   triggered average  1 the mean, 0 the mean times the
%                                      number of events
%                 Coincidences and triggered averages have 0 and 1 only; any
%                 other number or name is refused.
%   'Pairs'       a P x 2 matrix of 1-based indices [i j], A's i against B's
%                 j; default: every pair of A x B
%   'Threads'     the number of threads; 0 (default): all cores
%   'KeepTrials'  false (default); true adds every trial's raw sums and counts
%   'Progress'    false (default); true prints a line of progress at most
%                 once a second during calls that take longer than a second
%   'Method'      for lagged products: 'direct' (default), the plug-in's
%                 single-precision sums, to its bits; or 'fft', the sums
%                 through FFTs in double precision, much faster for wide
%                 windows, with a relative error per lag of a small multiple
%                 of the double epsilon times the sum of absolute products
%   'Surrogate'   surrogate correlograms for significance, computed with the
%                 observed ones: 'shift' (trial k of A against trial k + s of
%                 B for every shift s = 1..K-1, or 'Surrogates' of them drawn
%                 without repetition), 'shuffle' (trials paired by random
%                 permutations without fixed points) or 'jitter' (every event
%                 of B's trains, or of A's trains against channels, moved to a
%                 uniform time in its window of 'Jitter' units from its
%                 trial's onset). Trials of different lengths are paired over
%                 their common length.
%   'Surrogates'  their number (default: every shift; 1000 for 'shuffle' and
%                 'jitter')
%   'Jitter'      J, the jitter window in sampling units
%   'Alpha'       the two-sided level of the bands (default 0.05)
%   'Seed'        the seed (default 0): the same seed gives the same
%                 surrogates on every machine and for every thread count
%
% Result: a struct C with
%   lags         1 x (2W+1): -W..W
%   r            (2W+1) x nA x nB: the correlogram of (A's i, B's j) in
%                C.r(:, i, j); with 'Pairs': (2W+1) x P, pair p in C.r(:, p).
%                Coincidence counts are exact integers.
%   trials       the K x 2 [onset offset) ranges used
%   method       'lagged-product', 'coincidence' or 'triggered-average'
%   one_set      true when B was [] (so a pair (i, i) is a train or channel
%                against itself)
%   params       the parameters as understood: W, T ([] for a list),
%                Normalize, Pairs, Threads (0 given as the number of cores),
%                KeepTrials
%   trial_sum, trial_count   with 'KeepTrials', (2W+1) x nA x nB x K (or
%                (2W+1) x P x K): each trial's raw sum (of products,
%                coincidences or samples) and what it counts (sample pairs,
%                reference events or samples)
%   surrogate    with 'Surrogate': a struct with method, n, seed, alpha and,
%                shaped like r, mean (the surrogate mean), lower and upper (the
%                pointwise band: the alpha/2 and 1 - alpha/2 quantiles),
%                global_lower and global_upper (the band m -+ q s the whole
%                correlogram leaves in alpha of the surrogates; m, s the lag's
%                surrogate mean and standard deviation, q the 1 - alpha
%                quantile of every surrogate's largest |x - m| / s), and p
%                ((1 + surrogates at least as far from m as r) / (1 + n));
%                and global_p, one per pair (nA x nB, or P x 1): (1 +
%                surrogates whose largest |x - m| / s over the lags is at
%                least the observed one's) / (1 + n), the test of the whole
%                correlogram that corrkit_significant reads; NaN where no
%                surrogate has a value
%   corrected    with 'Surrogate': r - surrogate.mean
%
% With a scalar T, C.r(:, i, j)' is the plug-in's result for (A column i,
% B column j) bit for bit, whatever 'Threads' is.
%
% Errors: corrkit:invalidInput names the argument or option (checked before
% any work); corrkit:outOfMemory when the result cannot be allocated;
% corrkit:interrupted after Ctrl-C, which stops a call within a tenth of a
% second, also inside one long trial, and frees everything (in Octave; in
% MATLAB when corrkit_build compiled the function).
%
% NaN samples: a NaN enters the products or triggered averages it takes part
% in (IEEE arithmetic), so every lag at which it meets a partner in its trial
% is NaN: with W well inside the trials, every lag of every pair with that
% channel (with 'Method', 'fft', every lag of the pair).
%
% Example: spike-triggered averages of 8 channels for 20 trains
%   lfp = randn(100 * 2000, 8);                      % 100 trials of 2 s at 1 kHz
%   trains = arrayfun(@(k) find(rand(1, 100 * 2000) < 0.01) - 1, 1:20, ...
%                     'UniformOutput', false);
%   C = corrkit_classic(trains, lfp, 100, 2000, 'Normalize', 1);
%   plot(C.lags, C.r(:, 3, 5));                      % train 3 against channel 5
%
% See also corrkit_scaled, RawcorrAnalog, RawcorrEvents, RawcorrMixed.

  error('corrkit:notBuilt', ['corrkit_classic: the MEX file is not on the path; build it ' ...
        '(corrkit_build, or CMake) and add its folder to the path']);
end
