function all_pairs_300(mex_folder)
% ALL_PAIRS_300  All pairs of 300 trains (5 Hz, 1000 s at 30 kHz, stamps as
% doubles, the way MATLAB users hold them) through corrkit_ccg, 1 ms bins to
% +-50 ms on every core: the best of 5 calls after a first one. The same
% trains from Python: bench/all_pairs_300.py.
%   octave-cli --eval "addpath('bench/octave'); all_pairs_300('build/mex')"
  addpath(mex_folder);
  rand('seed', 1);
  trains = cell(1, 300);
  for u = 1:300
    trains{u} = sort(floor(rand(1, 5000) * 3e7));
  end
  C = corrkit_ccg(trains, 'Bin', 30, 'Window', 50);
  t = zeros(1, 5);
  for k = 1:5
    tic;
    C = corrkit_ccg(trains, 'Bin', 30, 'Window', 50);
    t(k) = toc;
  end
  printf('octave: all pairs of 300 trains %.0f ms (best of 5), r %s\n', 1e3 * min(t), ...
         mat2str(size(C.r)));
end
