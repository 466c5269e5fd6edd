function assert_same_result(x, y, what)
% ASSERT_SAME_RESULT  The same bits in two results of corrkit_scaled or
% corrkit_classic: r, and sum and count where the result has them.
  assert_bits(x.r, y.r, [what ': r']);
  if isfield(x, 'sum')
    assert_bits(x.sum, y.sum, [what ': sum']);
    assert_bits(x.count, y.count, [what ': count']);
  end
end
