function test_determinism()
% TEST_DETERMINISM  The .mex files give the very bits recorded in
% tests/golden/results.txt, which the unit tests check in the Release and
% sanitizer builds: the same inputs give bit-identical results in every build
% and in repeated calls. Inputs come from the same 32-bit linear
% congruential generator as in tests/determinism_test.cc.
  here = fileparts(mfilename('fullpath'));
  lines = strsplit(fileread(fullfile(here, '..', 'golden', 'results.txt')), "\n");
  checked = 0;
  for i = 1:numel(lines)
    if isempty(strtrim(lines{i}))
      continue;
    end
    f = strsplit(strtrim(lines{i}), ' ');
    name = f{1};
    ns = str2double(f{2});
    scalars = str2double(f(3:2 + ns));
    p = 3 + ns;
    a = generate(f{p}, str2double(f{p + 1}), str2double(f{p + 2}));
    b = generate(f{p + 3}, str2double(f{p + 4}), str2double(f{p + 5}));
    count = str2double(f{p + 6});
    expected = f(p + 7:end);
    assert(numel(expected) == count, 'line %d: %d values for %d', i, numel(expected), count);
    args = [num2cell(scalars(1:end - 1)), {a, b, scalars(end)}];
    fn = str2func(name);
    R = [];
    evalc('R = fn(args{:});');
    got = cellstr(dec2hex(typecast(R(:), 'uint64'), 16));
    assert(isequal(lower(got(:)'), expected), '%s (line %d): result differs from the recorded bits', name, i);
    again = [];
    evalc('again = fn(args{:});');
    assert(isequal(typecast(again(:), 'uint64'), typecast(R(:), 'uint64')), '%s: repeated call differs', name);
    checked = checked + 1;
  end
  assert(checked >= 12, 'only %d cases read', checked);
end

function v = generate(kind, seed, n)
% Samples in [-4, 4) or ascending time stamps with gaps of 1 to 30, from
% x <- (1664525 x + 1013904223) mod 2^32, exact in double precision.
  v = zeros(1, n);
  x = seed;
  t = 0;
  for i = 1:n
    x = mod(1664525 * x + 1013904223, 4294967296);
    u = x / 4294967296;
    if strcmp(kind, 'samples')
      v(i) = (u - 0.5) * 8;
    else
      t = t + 1 + floor(u * 30);
      v(i) = t;
    end
  end
end
