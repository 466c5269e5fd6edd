function test_corrkit_agreement()
% The calls of tests/agreement/cases.txt, which the C++ library and the
% Python package read too: the same outcome here, refusals as
% corrkit:invalidInput naming the same argument (by the function's own
% name of it) with the library's text, its positions counted from 1.
  here = fileparts(mfilename('fullpath'));
  table = fullfile(here, '..', 'agreement', 'cases.txt');
  fid = fopen(table, 'r');
  assert(fid >= 0, 'cannot open %s', table);
  cleanup = onCleanup(@() fclose(fid));
  count = 0;
  while true
    line = fgetl(fid);
    if ~ischar(line), break; end
    if isempty(strtrim(line)) || line(1) == '#', continue; end
    fields = strtrim(strsplit(line, '|'));
    [name, family, kind_a, kind_b, parameters, outcome] = fields{:};
    a = data_set(kind_a);
    b = data_set(kind_b);
    [call, b_given] = call_of(family, a, b, parameters);
    [verdict, rest] = strtok(outcome);
    rest = strtrim(rest);
    if strcmp(verdict, 'refused')
      [argument, rest] = strtok(rest);
      [listed, text] = strtok(rest);
      text = strtrim(text);
      positions = [];
      if ~strcmp(listed, '-'), positions = str2double(strsplit(listed, ',')); end
      expected = [host_name(argument, family, b_given), ': ', ...
                  rendered(text, positions + 1, family, b_given)];
      raised = false;
      try
        call();
      catch err
        raised = true;
        assert(strcmp(err.identifier, 'corrkit:invalidInput'), '%s: got %s (%s)', name, ...
               err.identifier, err.message);
        % Octave puts the function's name in front; the rest is the message.
        assert(numel(err.message) >= numel(expected) && ...
               strcmp(err.message(end - numel(expected) + 1:end), expected), ...
               '%s: message "%s" is not "%s"', name, err.message, expected);
      end
      assert(raised, '%s: not refused', name);
    elseif strcmp(verdict, 'same')
      % The values of the call with one parameter given another way.
      other = strtrim(rest(4:end));
      key = strtok(other, '=');
      given = strsplit(parameters, ' ');
      given(strncmp(given, [key '='], numel(key) + 1)) = {other};
      C = call();
      D = feval(call_of(family, a, b, strjoin(given, ' ')));
      assert(isequaln(C.r, D.r), '%s: the values differ from those with %s', name, other);
    else
      assert(strcmp(verdict, 'ok'), '%s: unknown outcome %s', name, outcome);
      expected = sscanf(rest, '%d %d');
      C = call();
      assert(size(C.r, 1) == expected(1), '%s: r is %s', name, mat2str(size(C.r)));
      assert(numel(C.r) / expected(1) == expected(2), '%s: r is %s', name, mat2str(size(C.r)));
    end
    count = count + 1;
  end
  assert(count > 0, 'no case read from %s', table);
  printf('%d calls of the table agree\n', count);
end

function x = data_set(kind)
  switch kind
    case 'sampled'
      i = (0:99)';
      x = [sin(0.1 * i * 1), sin(0.1 * i * 2)];
    case 'events'
      x = {[1 5 9 30 44], [2 6 40 41]};
    case 'descending'
      x = {[1 5 9 30 44], [2 6 4 41]};
    case 'none'
      x = cell(1, 0);
    case 'nochannels'
      x = zeros(100, 0);
    case '-'
      x = [];
  end
end

% "on:off,on:off" as rows [on off].
function rows = couples(text)
  parts = strsplit(text, ',');
  rows = zeros(numel(parts), 2);
  for k = 1:numel(parts)
    rows(k, :) = str2double(strsplit(parts{k}, ':'));
  end
end

% The table's call as a function handle, in corrkit_<family>'s arguments
% and options.
function [call, b_given] = call_of(family, a, b, parameters)
  positional = struct('segment', NaN, 'window', NaN, 'trials', NaN);
  options = {};
  for parameter = strsplit(parameters, ' ')
    [key, value] = strtok(parameter{1}, '=');
    value = value(2:end);
    switch key
      case {'segment', 'window'}
        positional.(key) = str2double(value);
      case 'trials'
        if any(value == ':'), value = couples(value); else, value = str2double(value); end
        if strcmp(family, 'ccg')
          options(end + 1:end + 2) = {'Trials', value};
        else
          positional.trials = value;
        end
      case 'pairs'
        if strcmp(value, 'upper'), options(end + 1:end + 2) = {'Pairs', 'upper'};
        else, options(end + 1:end + 2) = {'Pairs', couples(value) + 1}; end
      case 'normalize'
        % A classic normalisation by its number or by its name.
        if ~strcmp(family, 'ccg') && all(ismember(value, '-0123456789'))
          value = str2double(value);
        end
        options(end + 1:end + 2) = {'Normalize', value};
      case 'surrogate'
        options(end + 1:end + 2) = {'Surrogate', value};
      case 'span'
        options(end + 1:end + 2) = {'Span', couples(value)};
      otherwise
        option = option_name(key);
        assert(~isempty(option), 'the table names an unknown parameter %s', key);
        options(end + 1:end + 2) = {option, str2double(value)};
    end
  end
  b_given = iscell(b);
  switch family
    case 'scaled'
      call = @() corrkit_scaled(a, b, positional.segment, positional.window, ...
                                positional.trials, options{:});
    case 'classic'
      call = @() corrkit_classic(a, b, positional.window, positional.trials, options{:});
    case 'ccg'
      if b_given
        call = @() corrkit_ccg(a, b, options{:});
      else
        call = @() corrkit_ccg(a, options{:});
      end
  end
end

% The library's argument names as these functions call them.
function name = host_name(argument, family, b_given)
  ccg = strcmp(family, 'ccg');
  switch argument
    case 'a'
      if ~ccg, name = 'A'; elseif b_given, name = 'trainsA'; else, name = 'trains'; end
    case 'b'
      if ccg, name = 'trainsB'; else, name = 'B'; end
    case 'trials'
      if ccg, name = 'option ''Trials'''; else, name = 'trials'; end
    otherwise
      option = option_name(argument);
      if isempty(option)
        name = argument;
      else
        name = ['option ''', option, ''''];
      end
  end
end

% The option that sets the library's parameter `key`; '' where none does.
function option = option_name(key)
  options = struct('normalize', 'Normalize', 'pairs', 'Pairs', 'surrogate', 'Surrogate', ...
                   'surrogates', 'Surrogates', 'jitter', 'Jitter', 'alpha', 'Alpha', ...
                   'seed', 'Seed', 'bin', 'Bin', 'half', 'Window', 'span', 'Span', ...
                   'sampling_rate', 'SamplingRate');
  option = '';
  if isfield(options, key)
    option = options.(key);
  end
end

% The table's text with its positions (already counted from 1) and the
% other arguments' names filled in.
function text = rendered(text, positions, family, b_given)
  for k = numel(positions):-1:1
    text = strrep(text, sprintf('{%d}', k - 1), sprintf('%d', positions(k)));
  end
  [names, tokens] = regexp(text, '\{([a-z_]+)\}', 'match', 'tokens');
  for k = 1:numel(names)
    text = strrep(text, names{k}, host_name(tokens{k}{1}, family, b_given));
  end
end
