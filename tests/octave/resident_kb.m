function kb = resident_kb(field)
% RESIDENT_KB  The resident memory of this Octave process, in KiB: VmRSS, or
% another size of /proc/self/status by its field name (VmHWM, the peak).
  if nargin < 1
    field = 'VmRSS';
  end
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, [field ':\s*(\d+)'], 'tokens', 'once'){1});
end
