function plugin_cases(cases_file, results_file)
% PLUGIN_CASES  Runs every plug-in call of cases_file and writes what each
% gave to results_file, for the Python tests (octave_bridge.py writes the
% cases and reads the results).
%
% cases_file: int32 case count, then per case: int32 name length, the
% plug-in's name (chars), int32 argument count, and every argument as
% int32 class code, int32 rows, int32 columns and its elements in column
% order (codes: 0 double, 1 single, 2 int8, 3 uint8, 4 int16, 5 uint16,
% 6 int32, 7 uint32, 8 int64, 9 uint64, 10 logical (uint8), 11 char
% (uint8), 12 cell (no data), 13 complex double (real parts, then
% imaginary parts)).
%
% results_file: per case int32 status, then for status 0 (a result)
% int32 rows, int32 columns and the doubles in column order; for status 1
% (no result: the printed text) and 2 (an error: its message) int32
% length and the text.
  classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', ...
             'int64', 'uint64'};
  in = fopen(cases_file, 'r');
  out = fopen(results_file, 'w');
  count = fread(in, 1, 'int32');
  for c = 1:count
    name = char(fread(in, fread(in, 1, 'int32'), 'uint8=>char')');
    n = fread(in, 1, 'int32');
    args = cell(1, n);
    for k = 1:n
      code = fread(in, 1, 'int32');
      rows = fread(in, 1, 'int32');
      columns = fread(in, 1, 'int32');
      elements = rows * columns;
      if code <= 9
        cls = classes{code + 1};
        value = fread(in, elements, [cls '=>' cls]);
      elseif code == 10
        value = logical(fread(in, elements, 'uint8=>uint8'));
      elseif code == 11
        value = fread(in, elements, 'uint8=>char');
      elseif code == 12
        value = cell(rows, columns);
      else
        value = complex(fread(in, elements, 'double'), fread(in, elements, 'double'));
      end
      if code ~= 12
        value = reshape(value, rows, columns);
      end
      args{k} = value;
    end
    fn = str2func(name);
    try
      R = [];
      assigned = true;
      try
        evalc('R = fn(args{:});');
      catch err
        if isempty(strfind(err.message, 'undefined'))
          rethrow(err);
        end
        assigned = false;
      end
      if assigned
        fwrite(out, 0, 'int32');
        fwrite(out, size(R), 'int32');
        fwrite(out, R(:), 'double');
      else
        text = evalc('fn(args{:});');
        fwrite(out, [1 numel(text)], 'int32');
        fwrite(out, text, 'uint8');
      end
    catch err
      fwrite(out, [2 numel(err.message)], 'int32');
      fwrite(out, err.message, 'uint8');
    end
  end
  fclose(in);
  fclose(out);
end
