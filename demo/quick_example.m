function quick_example()
% QUICK_EXAMPLE  SegcorrAnalog on a small generated pair of channels: the
% second channel repeats the first 3 samples later, under independent noise.
  rand('seed', 1); randn('seed', 1);
  n = 2000;
  a = randn(1, n);
  b = [zeros(1, 3) a(1:end-3)] + 0.5 * randn(1, n);
  R = SegcorrAnalog(25, 5, 200, a, b, 0);
  fprintf('\nlag  scaled r   sum        count\n');
  for k = 1:size(R, 2)
    fprintf('%+3d  %9.5f  %9.4f  %5d\n', k - 6, R(1, k), R(2, k), R(3, k));
  end
  [~, peak] = max(R(1, :));
  fprintf('peak at lag %+d (planted: +3)\n', peak - 6);
end
