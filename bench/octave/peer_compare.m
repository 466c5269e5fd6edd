function err = peer_compare(R, P, tol, what)
% PEER_COMPARE  Asserts that a plug-in result R and its peer's P hold the
% same quantity: equal size, NaN in the same places, equal counts (row 3 of
% a scaled correlogram, which the segment rules alone decide) and the other
% values within tol relative to max(1, |P|); the sums of a scaled
% correlogram (row 2) relative to their count, which bounds the sum of the
% |coefficients| that their rounding grows with. Returns the largest
% relative difference.
  assert(isequal(size(R), size(P)), '%s: size %s against %s', what, mat2str(size(R)), mat2str(size(P)));
  assert(isequal(isnan(R), isnan(P)), '%s: NaN in other places\nplug-in: %s\npeer:    %s', ...
         what, mat2str(find(isnan(R))'), mat2str(find(isnan(P))'));
  if size(R, 1) == 3
    assert(isequal(R(3, :), P(3, :)), '%s: counts differ in columns %s', what, ...
           mat2str(find(R(3, :) ~= P(3, :))));
  end
  scale = max(1, abs(P));
  if size(R, 1) == 3
    scale(2, :) = max(1, P(3, :));
  end
  defined = ~isnan(P);
  diff = abs(R(defined) - P(defined)) ./ scale(defined);
  err = max([0; diff(:)]);
  assert(err <= tol, '%s: relative difference %g above %g', what, err, tol);
end
