function peak_memory(mex_folder)
% PEAK_MEMORY  The peak resident memory of one corrkit_ccg call of all
% pairs of many trains (5 Hz, 1000 s at 30 kHz, stamps as doubles, 1 ms bins
% to +-50 ms) beside the bytes of its result: the peak counted from the
% resident memory just before the call (Linux resets the peak through
% /proc/self/clear_refs).
%   octave-cli --eval "addpath('bench/octave'); peak_memory('build/mex')"
  addpath(mex_folder);
  rand('seed', 1);
  for n = [300, 600]
    trains = cell(1, n);
    for u = 1:n
      trains{u} = sort(floor(rand(1, 5000) * 3e7));
    end
    before = status_kb('VmRSS');
    fid = fopen('/proc/self/clear_refs', 'w');
    fprintf(fid, '5');
    fclose(fid);
    C = corrkit_ccg(trains, 'Bin', 30, 'Window', 50);
    peak = status_kb('VmHWM');
    result_mb = numel(C.r) * 8 / 1e6;
    printf('%d trains: result %.0f MB, peak above the inputs %.0f MB (%.2f x the result)\n', ...
           n, result_mb, (peak - before) * 1.024e-3, (peak - before) * 1.024e-3 / result_mb);
    clear C trains
  end
end

function kb = status_kb(field)
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, [field ':\s*(\d+)'], 'tokens', 'once'){1});
end
