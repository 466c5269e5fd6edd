function C = corrkit_scaled(varargin)
% CORRKIT_SCALED  Scaled correlograms of every pair of many channels or spike
% trains, in one call, on all cores.
%
%   C = corrkit_scaled(A, B, S, W, trials)
%   C = corrkit_scaled(A, B, S, W, trials, Name, Value, ...)
%
% Computes for every pair (A's i, B's j) what SegcorrAnalog, SegcorrEvents or
% SegcorrMixed computes for one pair: per lag -W..W, the mean of the
% correlation coefficients of segments of S sampling units, over all
% segments and trials. Prints nothing (unless 'Progress' is on).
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
%             channels x channels  Pearson        ('pearson', as SegcorrAnalog)
%             trains x trains      phi            ('phi', as SegcorrEvents)
%             trains x channels    point-biserial ('point-biserial', as SegcorrMixed)
%           Channels x trains is refused: put the trains first.
%           B = [] pairs A with itself: every ordered pair within A,
%           autocorrelograms included.
%   S       the scale segment size, in sampling units (>= 1)
%   W       the correlation window: lags -W..W (>= 1)
%   trials  a scalar T: trials [0 T), [T 2T), ... as the plug-ins cut them
%           (the last one clipped to the signals; for trains alone, as many
%           as the latest event needs); or a K x 2 matrix of [onset offset)
%           rows in sampling units, each trial processed on its own (the
%           trials may overlap, leave gaps and have any lengths).
%   S, W and T are truncated toward zero, as the plug-ins truncate them.
%
% Options
%   'Fisher'      false (default): plain mean; true: mean through the Fisher
%                 Z transform
%   'Pairs'       a P x 2 matrix of 1-based indices [i j], A's i against B's
%                 j; default: every pair of A x B
%   'Threads'     the number of threads; 0 (default): all cores
%   'KeepTrials'  false (default); true adds every trial's own sums and counts
%   'Progress'    false (default); true prints a line of progress at most
%                 once a second during calls that take longer than a second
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
%   r            (2W+1) x nA x nB: the scaled correlogram of (A's i, B's j)
%                in C.r(:, i, j); NaN where no coefficient exists. With
%                'Pairs': (2W+1) x P, pair p in C.r(:, p).
%   sum          the sum of the coefficients (Fisher: 1.12 x tanh of the
%                summed z), same shape
%   count        the number of coefficients, same shape
%   trials       the K x 2 [onset offset) ranges used
%   method       'pearson', 'phi' or 'point-biserial'
%   one_set      true when B was [] (so a pair (i, i) is a channel or train
%                against itself)
%   params       the parameters as understood: S, W, T ([] for a list),
%                Fisher, Pairs, Threads (0 given as the number of cores),
%                KeepTrials
%   trial_sum, trial_count   with 'KeepTrials': each trial's sum and count as
%                if it were the only trial, (2W+1) x nA x nB x K (or
%                (2W+1) x P x K)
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
% With a scalar T, C.r(:, i, j)' is the first row of the plug-in's result for
% (A column i, B column j) bit for bit, C.sum(:, i, j)' its second and
% C.count(:, i, j)' its third, and the values do not depend on 'Threads'.
%
% Errors: corrkit:invalidInput names the argument or option (checked before
% any work); corrkit:outOfMemory when the result cannot be allocated;
% corrkit:interrupted after Ctrl-C, which stops a call within a tenth of a
% second, also inside one long trial, and frees everything (in Octave; in
% MATLAB when corrkit_build compiled the function).
%
% NaN samples: a segment that holds a NaN has no coefficient and is left out
% of its lag silently, as in the plug-ins; C.count says how many segments
% each lag kept, and no value of C becomes NaN because of it.
%
% Example: all pairs of 8 channels, 100 trials of 2 s at 1 kHz
%   lfp = randn(100 * 2000, 8);
%   lfp(4:end, 5) = lfp(4:end, 5) + lfp(1:end - 3, 2);  % channel 5 follows 2 by 3 ms
%   C = corrkit_scaled(lfp, [], 25, 100, 2000);
%   plot(C.lags, C.r(:, 2, 5));                         % peaks at lag +3
%   imagesc(C.lags, 1:64, reshape(C.r, numel(C.lags), [])');  % lag x pair
%
% See also corrkit_classic, SegcorrAnalog, SegcorrEvents, SegcorrMixed.

  error('corrkit:notBuilt', ['corrkit_scaled: the MEX file is not on the path; build it ' ...
        '(corrkit_build, or CMake) and add its folder to the path']);
end
