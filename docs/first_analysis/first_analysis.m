% The first analysis: every pair of four LFP channels, channel 2 repeating
% channel 1 three samples (3 ms) later.
addpath('build/mex');                              % the built MEX files (or: pkg load corrkit)
randn('seed', 0);
lfp = randn(50 * 2000, 4);                         % 4 channels (columns), 50 trials of 2 s at 1 kHz
lfp(4:end, 2) = lfp(4:end, 2) + lfp(1:end-3, 1);   % channel 2 follows channel 1 by 3 ms
C = corrkit_scaled(lfp, [], 25, 50, 2000);         % every ordered pair, lags -50..50
disp(size(C.r))                                    % 101 4 4
[~, k] = max(C.r(:, 1, 2));
printf('channel 1 x channel 2 peaks at lag %d\n', C.lags(k));   % 3
assert(isequal(size(C.r), [101 4 4]) && C.lags(k) == 3);
