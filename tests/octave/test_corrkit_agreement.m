function test_corrkit_agreement()
% The calls of tests/agreement/cases.txt, which the C++ library and the
% Python package read too: the same outcome here, refusals as
% corrkit:invalidInput with the table's text in the message.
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
    [name, kind, window, trials, normalize, outcome] = fields{:};
    switch kind
      case 'sampled'
        i = (0:99)';
        a = [sin(0.1 * i * 1), sin(0.1 * i * 2)];
      case 'events'
        a = {[1 5 9 30 44], [2 6 40 41]};
      case 'none'
        a = cell(1, 0);
    end
    % A normalisation by its number or by its name, as the table gives it.
    if all(ismember(normalize, '-0123456789'))
      normalize = str2double(normalize);
    end
    call = @() corrkit_classic(a, [], str2double(window), str2double(trials), ...
                               'Normalize', normalize);
    [verdict, rest] = strtok(outcome);
    rest = strtrim(rest);
    if strcmp(verdict, 'same')
      number = sscanf(rest, 'as %d');
      C = call();
      D = corrkit_classic(a, [], str2double(window), str2double(trials), 'Normalize', number);
      assert(isequaln(C.r, D.r), '%s: the values differ from Normalize %d', name, number);
    elseif strcmp(verdict, 'refused')
      raised = false;
      try
        call();
      catch err
        raised = true;
        assert(strcmp(err.identifier, 'corrkit:invalidInput'), '%s: got %s (%s)', name, ...
               err.identifier, err.message);
        assert(~isempty(strfind(err.message, rest)), '%s: message "%s" lacks "%s"', name, ...
               err.message, rest);
      end
      assert(raised, '%s: not refused', name);
    else
      assert(strcmp(verdict, 'ok'), '%s: unknown outcome %s', name, outcome);
      expected = sscanf(rest, '%d %d');
      C = call();
      assert(isequal(size(C.r), [expected(1), 2, 2]), '%s: r is %s', name, mat2str(size(C.r)));
      assert(numel(C.r) / expected(1) == expected(2));
    end
    count = count + 1;
  end
  assert(count > 0, 'no case read from %s', table);
  printf('%d calls of the table agree\n', count);
end
