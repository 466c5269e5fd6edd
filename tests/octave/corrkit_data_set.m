function [set, list] = corrkit_data_set(rec, events)
% CORRKIT_DATA_SET  One side of a request on a corrkit_recording: its event
% trains (events true) or its sampled channels, as the batch functions take
% them, and the same channels or trains one by one in a cell array.
  if events
    set = rec.trains;
    list = rec.trains;
  else
    set = rec.lfp;
    list = num2cell(rec.lfp, 1);
  end
end
