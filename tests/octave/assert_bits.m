function assert_bits(actual, expected, what)
% ASSERT_BITS  The same size and the same bits (NaN payloads included) of
% two double arrays.
  same = isequal(size(actual), size(expected)) && isa(actual, 'double') && ...
         isequal(typecast(actual(:), 'uint64'), typecast(expected(:), 'uint64'));
  if ~same
    error('assert_bits:mismatch', '%s\nexpected:\n%s\nactual:\n%s', what, ...
          mat2str(expected, 17), mat2str(actual, 17));
  end
end
