function assert_same(actual, expected, what)
% ASSERT_SAME  Exact equality of two arrays, NaN matching NaN, with context.
  if nargin < 3
    what = '';
  end
  same = isequal(size(actual), size(expected)) && ...
         all((actual(:) == expected(:)) | (isnan(actual(:)) & isnan(expected(:))));
  if ~same
    error('assert_same:mismatch', '%s\nexpected:\n%s\nactual:\n%s', what, ...
          mat2str(expected, 10), mat2str(actual, 10));
  end
end
