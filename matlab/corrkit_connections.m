function C = corrkit_connections(varargin)
% CORRKIT_CONNECTIONS  Putative monosynaptic connections between sorted
% units, tested on their binned cross-correlograms, in one call.
%
%   C = corrkit_connections(trains, 'SamplingRate', fs)
%   C = corrkit_connections(trains, 'SamplingRate', fs, Name, Value, ...)
%
% Computes the correlogram of every ordered pair of units (i, j) as
% corrkit_ccg does (counts in centred bins, without self-pairs; by default
% bins of 0.5 ms and +-50 ms), and tests each one against its slow
% structure: the predictor is the correlogram convolved with a partially
% hollowed Gaussian (standard deviation 5 ms, 60% of its centre weight
% taken out; the correlogram reflected at its ends first), and every bin's
% count gets the Poisson mid-p values of an excess and of a deficit against
% it. A pair (i, j) is
%   excitatory  when a bin of the excitatory window (bins centred 0.8 to
%               2.8 ms after i's spikes) has p_excess below Alpha / (the
%               window's bins) and a count above every count of the
%               mirrored window before i's spikes;
%   inhibitory  likewise with p_deficit, the inhibitory window (0.8 to 4.8
%               ms) and a count below every count of its mirror;
%   synchrony   an inhibitory finding beside a significant zero-lag peak
%               (bins within 0.5 ms of lag 0): common input or the same
%               spikes sorted twice, not a connection.
% Pairs whose reference unit i has fewer than 'MinSpikes' spikes in the
% trials are not tested; autocorrelograms never are. The results are the
% same bits as those of Python's corrkit.connections, whatever 'Threads' is.
%
% Inputs
%   trains   event trains: a cell array of numeric vectors, one unit per
%            cell, each holding ascending time stamps in samples (whole
%            numbers)
%
% Options ('SamplingRate' is required)
%   'SamplingRate'  the sampling rate in Hz
%   'Bin'           the bin width in samples (default: 0.5 ms rounded to
%                   whole samples, 15 at 30 kHz; halves to even)
%   'Window'        the bins on each side of lag 0 (default: 50 ms rounded
%                   to whole bins)
%   'Trials', 'Span', 'Pairs', 'EventRate', 'Threads', 'Progress'
%                   as for corrkit_ccg ('Pairs' a P x 2 list; default every
%                   ordered pair)
%   The test, in milliseconds, turned into bins of the width used (at 0.5
%   ms bins: sigma 10 bins, the windows 2..5 and 2..9, the zero-lag peak
%   -1..1):
%   'SigmaMs'          the Gaussian's standard deviation (5 ms)
%   'Hollow'           the fraction of its centre weight taken out (0.6)
%   'ExcitatoryMs'     [start stop]: the bins k >= 1 whose centres lie
%                      within it after the reference spike ([0.8 2.8])
%   'InhibitoryMs'     likewise ([0.8 4.8])
%   'SynchronyMs'      the zero-lag peak: the bins whose centres lie within
%                      it of lag 0 (0.5 ms)
%   'Alpha'            the level before the Bonferroni division over a
%                      window's bins (0.001)
%   'AlphaInhibitory', 'AlphaSynchrony'   the other two levels (default:
%                      'Alpha')
%   'MinSpikes'        the fewest reference spikes to test a pair (100)
%   The tests of all pairs are not corrected for their number: at the
%   default level about 1 in 1000 unconnected pairs is reported by chance
%   in each direction and kind.
%
% Result: a struct C with
%   bin, window, sampling_rate   the bins as used (samples, bins, Hz)
%   lags, lag_times   the bin indices and their centres in seconds
%   pairs             the P x 2 listed pairs ([] for every pair)
%   counts            nbins x n x n (or nbins x P): the correlograms
%   predictor, p_excess, p_deficit   shaped like counts
%   testable          n x n (or P x 1) logical: the pair was tested
%   zero_lag_peak     n x n (or P x 1) logical: a significant zero-lag peak
%   reference_spikes  n x n (or P x 1): the reference unit's spikes in the
%                     trials
%   table             a struct array, one element per finding in the order
%                     of the pairs (excitatory first), with pre and post
%                     (the units, 1-based; pre is the reference unit), kind
%                     ('excitatory', 'inhibitory' or 'synchrony'), peak_lag
%                     (samples) and peak_lag_ms (the bin with the smallest
%                     p-value), count and predictor there, transmission
%                     (the window's excess or deficit over the predictor
%                     per reference spike) and p (Bonferroni over the
%                     window, at most 1)
%   options           the test as run, in bins: sigma, hollow, excitatory
%                     and inhibitory ([first last]), synchrony_half,
%                     alpha_excitatory, alpha_inhibitory, alpha_synchrony,
%                     min_spikes
%   ccg               the correlograms as corrkit_ccg returns them
%
% Errors: corrkit:invalidInput names the argument or option (checked before
% any work); corrkit:outOfMemory; corrkit:interrupted after Ctrl-C.
%
% Example: the connections among the units of a 30 kHz recording
%   C = corrkit_connections(trains, 'SamplingRate', 30000);
%   for t = C.table'
%     fprintf('%d -> %d %s at %.1f ms (p = %.2g)\n', t.pre, t.post, t.kind, ...
%             t.peak_lag_ms, t.p);
%   end
%
% See also corrkit_ccg, corrkit_significant.

  error('corrkit:notBuilt', ['corrkit_connections: the MEX file is not on the path; build it ' ...
        '(corrkit_build, or CMake) and add its folder to the path']);
end
