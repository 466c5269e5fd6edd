/*
 * Builds a table with one row per correlogram plug-in, pairing a pointer to its entry function
 * with a valid argument list and the literal texts and result height expected from it. A test can
 * loop over the rows: feed the arguments through a host, call the entry function, and compare what
 * the host received with the row. The leading scalars, the echo formats, the argument names and
 * the rejected lists describe the same arguments in the same order, so a change to one of them
 * usually means a change to the others. The rows come from a function that keeps no shared state.
 */
#pragma once

#include <cstddef>
#include <vector>

#include "core/entry_frame.h"
#include "core/host.h"
#include "core/testing/recording_host.h"
#include "rawcorr_analog/rawcorr_analog.h"
#include "rawcorr_events/rawcorr_events.h"
#include "rawcorr_mixed/rawcorr_mixed.h"
#include "segcorr_analog/segcorr_analog.h"
#include "segcorr_events/segcorr_events.h"
#include "segcorr_mixed/segcorr_mixed.h"

// Every plug-in's entry point, an argument list that publishes a result, and
// what a caller sees of it, for tests that run across all plug-ins. The
// texts are written out here as the plug-ins document them, help texts and
// their misspellings included; they are never taken from the plug-ins'
// profiles, so that a changed text shows.

namespace corrkit {

// One row of the table. It is an aggregate filled by position, so the order of the fields is part
// of the contract with the rows below. The compiler would not notice a swap of entry and help, or
// of error and success, because each pair has one type. The text pointers refer to string
// literals, which live for the whole program, so a copied row stays valid after the table is gone.
struct PluginCase {
  // Matches the name in the first line of the help text and the entry function's name without its
  // Run prefix. It can label a failure in a loop over the rows.
  const char* name;
  // The host is the only parameter, so the arguments below have to reach the plug-in through it,
  // and the messages and the result have to come back the same way. One shared signature is what
  // lets a single loop call all six plug-ins.
  Outcome (*run)(Host&);
  // Leading scalars, the two vectors, the flag; the scalars are not whole
  // numbers, so that their echoes show the truncation.
  std::vector<testing::TestArray> arguments;

  // The six entry texts all differ, so this line tells which plug-in ran. The success text cannot
  // do that, since some plug-ins share theirs.
  const char* entry;
  // The first line states how many parameters the plug-in expects, which must agree with the size
  // of arguments and of argument_names: 6 for the scaled plug-ins, 5 for the classic ones. The
  // text ends in tabs after its last newline, and a comparison of the whole string depends on
  // those trailing characters too.
  const char* help;
  // Echo formats, one per leading scalar and then one per vector.
  std::vector<const char*> echoes;
  // Two lines in one string. The first names the computation that cannot proceed, and the second
  // gives advice that varies by plug-in: SegcorrMixed also mentions ScaleWindow, while
  // SegcorrEvents names no particular parameter.
  const char* error;
  // Not unique to a row: SegcorrAnalog and SegcorrEvents share one text, and RawcorrAnalog and
  // RawcorrEvents share another.
  const char* success;
  // The names by which a refusal message calls the arguments, in order.
  std::vector<const char*> argument_names;
  // 3 for the scaled plug-ins, whose help describes rows for the correlogram, the sum of
  // coefficients and their count, and 1 for the classic ones. The width is not stored, since it
  // follows from the window: the scaled help gives 2W + 1 columns, so W = 2.9, cut to 2, makes 5.
  std::size_t result_rows;
  // Leading scalars that Setup rejects.
  std::vector<std::vector<double>> rejected;
};

// Returns a new vector on each call, so a test that alters its table does not affect another. Keep
// the returned vector in a variable before taking a reference to a row, because a reference into
// the temporary dangles once the full expression ends. Being inline, the function can be included
// in several source files of one program.
inline std::vector<PluginCase> PluginCases() {
  using testing::TestArray;
  // Twelve values are two whole trials at T = 6. No run of three, the segment length after
  // truncation, is constant: 1 5 2, 3 7 4, 6 8 2, 9 1 4. A constant run has zero variance and so
  // no defined correlation coefficient.
  const TestArray samples_a = TestArray::Row({1, 5, 2, 3, 7, 4, 6, 8, 2, 9, 1, 4});
  // As long as samples_a, and likewise without a constant run of three. The two differ, so
  // exchanging the channels is not a neutral change.
  const TestArray samples_b = TestArray::Row({2, 4, 1, 3, 8, 6, 5, 7, 3, 1, 2, 8});
  // Ascending, and spread over three trials at T = 10: 1 to 7, 12 to 15, and 21 to 26.
  const TestArray stamps_a = TestArray::Row({1, 3, 4, 7, 12, 13, 15, 21, 22, 26});
  // Eleven stamps against ten in stamps_a, so the two lengths cannot be confused. The sets share
  // only 4 and 15, which gives two coincidences at lag 0. Over the whole lists, five pairs have b
  // one unit after a and six have b one unit before a, so a mirrored lag axis would show.
  const TestArray stamps_b = TestArray::Row({0, 2, 4, 8, 11, 14, 15, 20, 23, 25, 29});
  // Positions into samples_a, so they must stay below its 12 values. At T = 6, stamps 1 and 5 fall
  // in the first trial and 8 in the second. With W = 2 the windows around 1 and 5 reach over a
  // trial's edge (-1 and 7), while the one around 8 starts exactly at the second trial's first
  // sample, 6.
  const TestArray mixed_stamps = TestArray::Row({1, 5, 8});
  // These truncate to S = 3 and W = 2, where rounding would give 4 and 3, so an echo tells the two
  // conversions apart.
  const TestArray s = TestArray::Scalar(3.7), w = TestArray::Scalar(2.9);
  // These truncate to 6 and 10, both at least as large as S and W, as a valid call needs. S = 3
  // divides 6 evenly into two segments, but leaves one unit over in 10, so the events rows cover a
  // trial that is not a whole number of segments.
  const TestArray t = TestArray::Scalar(6.5), long_t = TestArray::Scalar(10.2);
  // Values for the last argument, which has a name but no echo format. Despite its name, fisher
  // also serves as the Normalize flag of RawcorrEvents. RawcorrAnalog takes neither and passes
  // 3.2, because its flag selects among four modes, 0 to 3.
  const TestArray plain = TestArray::Scalar(0), fisher = TestArray::Scalar(1.6);

  // S, W, T: W > T, S > T, S = 0 (also after truncation), W = 0, T = 0, and
  // S and W both negative, whose product passes the sign test but whose
  // 2W + 1 bins cannot be sized.
  const std::vector<std::vector<double>> scaled_rejected = {
      {5, 11, 10}, {11, 5, 10}, {0, 5, 10}, {0.9, 5, 10}, {2, 0, 10}, {5, 5, 0}, {-2, -3, 10}};
  // W, T: W > T, W = 0 (also after truncation), T = 0, opposite signs, and
  // W <= T < 0.
  const std::vector<std::vector<double>> classic_rejected = {
      {5, 4}, {0, 4}, {0.9, 4}, {4, 0}, {-1, 4}, {-4, -1}};

  // Three scaled plug-ins, then three classic ones, each group in the order analog, events, mixed.
  // Adjacent string literals join into one, which is how the long help texts are built. Inside an
  // echo or name list, though, a lost comma would silently merge two entries and shorten the list.
  // The texts differ in small ways between rows, such as ScaleWindow against ScaleSegmentSize, so
  // copying a list from a neighbouring row is not enough when adding a plug-in.
  return {
      {"SegcorrAnalog",
       &RunSegcorrAnalog,
       {s, w, t, samples_a, samples_b, fisher},
       "Entry in scaled correlogram-CC function...\n",
       "Parameter number missmatch! SegcorrAnalog expects 6 parameters! See below...\n"
       " \t\t1. ScaleSegmentSize\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the scale segment of interest in sampling units\n"
       " \t\t2. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The size of the correlation window (eg. 80 for a scaled correlation with lags of -80..+80); use the same units as the sampling of your samples\n"
       " \t\t3. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in sampling units\n"
       " \t\t4. SamplesA\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the first channel\n"
       " \t\t5. SamplesB\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the second channel\n"
       " \t\t6. UseFisherZTransform  - Integer Number; Scalar\t\t\t\t\t- Set to 1 to use the Fisher Z transform to average the coefficients of correlation; set to 0 for normal computation \n"
       " \t\t\n"
       " \t\tReturn values:\n"
       " \t\tR = matrix(3,2*CorrW+1)\t- A return matrix with 3 rows and 2*piCorrelationWindow+1 columns. The matrix contains: \n"
       " \t\t\t\t\t\t\t\t- R(1,...) - The Scaled Correlogram - Vector of Doubles A vector containing the scaled correlogram, having 2 * piCorrelationWindow + 1 elements; lagg 0 is at position piCorrelationWindow + 1 in Matlab\n"
       " \t\t\t\t\t\t\t\t  Returns NaN (Not a Number) values bins for which correlation could not be defined (missing data, etc...) \n"
       " \t\t\t\t\t\t\t\t- R(2,...) - The sum of the correlation coefficients for a given bin; contains NaN (Not a Number) values bins for which correlation could not be defined (missing data, etc...). \n"
       " \t\t\t\t\t\t\t\t- R(3,...) - The count of valid correlation coefficients for a given bin, that are used to compute the scaled correlogram; \n"
       " \t\t\t\t\t\t\t\t- R(1,i) = R(2,i) / R(3,i); \n"
       " \t\t",
       {"Scale segment window size: %d\n", "Correlation window: %d\n", "Trial length: %d\n",
        "Samples for the first channel: %d\n", "Samples for the second channel: %d\n"},
       "Erroneous parameters in the input... The scaled correlation computation cannot proceed.\n"
       "Please check that the CorrelationWindow <= TrialLength\n",
       "Scaled correlogram computed successfully!\n",
       {"ScaleSegmentSize", "CorrelationWindow", "TrialLength", "SamplesA", "SamplesB",
        "UseFisherZTransform"},
       3,
       scaled_rejected},
      {"SegcorrEvents",
       &RunSegcorrEvents,
       {s, w, long_t, stamps_a, stamps_b, fisher},
       "Entry into compute scaled correlogram-BB function...\n",
       "Parameter number missmatch! SegcorrEvents expects 6 parameters! See below...\n"
       " \t\t1. ScaleSegmentSize\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the scale segment used to compute the scaled correlation\n"
       " \t\t2. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The size of the correlation window (eg. 80 for a scaled correlation with lags of -80..+80); use the same units as the sampling of your time stamps\n"
       " \t\t3. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in sampling units \n"
       " \t\t4. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the first binary variable\n"
       " \t\t5. TimeStampsB\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the second binary variable\n"
       " \t\t6. UseFisherZTransform  - Integer Number; Scalar\t\t\t\t\t- Set to 1 to use the Fisher Z transform to average the coefficients of correlation; set to 0 for normal computation \n"
       " \t\t\n"
       " \t\tReturn values:\n"
       " \t\tR = matrix(3,2*CorrW+1)\t- A return matrix with 3 rows and 2*piCorrelationWindow+1 columns. The matrix contains: \n"
       " \t\t\t\t\t\t\t\t- R(1,...) - The Scaled Correlogram - Vector of Doubles A vector containing the scaled correlogram, having 2 * piCorrelationWindow + 1 elements; lagg 0 is at position piCorrelationWindow + 1 in Matlab\n"
       " \t\t\t\t\t\t\t\t  Returns NaN (Not a Number) values bins for which correlation could not be defined (missing data, etc...) \n"
       " \t\t\t\t\t\t\t\t- R(2,...) - The sum of the correlation coefficients for a given bin; contains NaN (Not a Number) values bins for which correlation could not be defined (missing data, etc...). \n"
       " \t\t\t\t\t\t\t\t- R(3,...) - The count of valid correlation coefficients for a given bin, that are used to compute the scaled correlogram; \n"
       " \t\t\t\t\t\t\t\t- R(1,i) = R(2,i) / R(3,i); \n"
       " \t\t",
       {"Scale segment window size: %d\n", "Correlation window: %d\n", "Trial length: %d\n",
        "Time stamps for the first binary variable: %d\n",
        "Time stamps for the second binary variable: %d\n"},
       "Erroneous parameters in the input... The scaled correlation computation cannot proceed.\n"
       "Please check the input parameters' value.\n",
       "Scaled correlogram computed successfully!\n",
       {"ScaleSegmentSize", "CorrelationWindow", "TrialLength", "TimeStampsA", "TimeStampsB",
        "UseFisherZTransform"},
       3,
       scaled_rejected},
      {"SegcorrMixed",
       &RunSegcorrMixed,
       {s, w, t, mixed_stamps, samples_a, plain},
       "Entry in scaled STA function...\n",
       "Parameter number missmatch! SegcorrMixed expects 6 parameters! See below...\n"
       " \t\t1. ScaleWindow\t\t\t - Integer Number; Scalar\t\t\t\t\t- The size of the scale segment on which scaled correlation should operate\n"
       " \t\t2. CorrelationWindow\t - Integer Number; Scalar\t\t\t\t\t- The size of the correlation window (eg. 80 for a scaled correlation with lags of -80..+80); use the same units as the sampling of your time stamps and samples \n"
       " \t\t3. TrialLength\t\t\t - Integer Number; Scalar\t\t\t\t\t- The size of the trial in sampling units\n"
       " \t\t4. TimeStampsA\t\t\t - Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the binary variable\n"
       " \t\t5. SamplesB\t\t\t\t - Vector of Double Numbers: Samples\t\t- The vector holding the samples of the continuous signal\n"
       " \t\t6. UseFisherZTransform   - Integer Number; Scalar\t\t\t\t\t- Flag that determines whether the correlation coefficients should be averaged using the Fisher Z transform (1 to use Fisher's Z)\n"
       " \t\t\n"
       " \t\tReturn values:\n"
       " \t\tR = matrix(3,2*CorrW+1)\t- A return matrix with 3 rows and 2*piCorrelationWindow+1 columns. The matrix contains: \n"
       " \t\t\t\t\t\t\t\t- R(1,...) - The Scaled Correlogram - Vector of Doubles A vector containing the scaled correlogram, having 2 * piCorrelationWindow + 1 elements; lagg 0 is at position piCorrelationWindow + 1 in Matlab\n"
       " \t\t\t\t\t\t\t\t  Returns NaN (Not a Number) values bins for which correlation could not be defined (missing data, etc...) \n"
       " \t\t\t\t\t\t\t\t- R(2,...) - The sum of the correlation coefficients for a given bin; contains NaN (Not a Number) values bins for which correlation could not be defined (missing data, etc...). \n"
       " \t\t\t\t\t\t\t\t- R(3,...) - The count of valid correlation coefficients for a given bin, that are used to compute the scaled correlogram; \n"
       " \t\t\t\t\t\t\t\t- R(1,i) = R(2,i) / R(3,i); \n"
       " \t\t",
       {"Scale segment size: %d\n", "Correlation window: %d\n", "Trial length: %d\n",
        "Time stamps: %d\n", "Samples: %d\n"},
       "Erroneous parameters in the input... The scaled correlation computation cannot proceed.\n"
       "Please check that the CorrelationWindow <= TrialLength and ScaleWindow <= TrialLength\n",
       "Scaled correlation computed successfully!\n",
       {"ScaleWindow", "CorrelationWindow", "TrialLength", "TimeStampsA", "SamplesB",
        "UseFisherZTransform"},
       3,
       scaled_rejected},
      {"RawcorrAnalog",
       &RunRawcorrAnalog,
       {w, t, samples_a, samples_b, TestArray::Scalar(3.2)},
       "Entry in classic cross-correlogram-CC function...\n",
       "Parameter number missmatch! RawcorrAnalog expects 5 parameters! See below...\n"
       " \t\t1. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The half size of the cross correlation window (eg. 80 for a cross correlation on the scale of -80..+80); use again the same units as the sampling of your time stamps\n"
       " \t\t2. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in units of your time stamps\n"
       " \t\t3. SamplesA\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the first signal\n"
       " \t\t4. SamplesB\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the second signal\n"
       " \t\t5. NormalizeFlag\t\t- Integer Number; Scalar\t\t\t\t\t- Flag that decides how to normalize the correlogram: 0 -unnormalized, biased; 1 - normalized, biased; 2 - unnormalized, unbiased; 3 - normalized, unbiased\n"
       " \t\t",
       {"Correlation window: %d\n", "Trial length: %d\n", "Samples for the first signal: %d\n",
        "Samples for the second signal: %d\n"},
       "Erroneous parameters in the input... The cross-correlation computation cannot proceed.\n"
       "Please check that the CorrelationWindow <= TrialLength\n",
       "Classical cross-correlogram computed successfully!\n",
       {"CorrelationWindow", "TrialLength", "SamplesA", "SamplesB", "NormalizeFlag"},
       1,
       classic_rejected},
      {"RawcorrEvents",
       &RunRawcorrEvents,
       {w, long_t, stamps_a, stamps_b, fisher},
       "Entry in classic cross-correlogram-BB function...\n",
       "Parameter number missmatch! RawcorrEvents expects 5 parameters! See below...\n"
       " \t\t1. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The half size of the cross correlation window (eg. 80 for a cross correlation on the scale of -80..+80); use again the same units as the sampling of your time stamps\n"
       " \t\t2. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in units of your time stamps\n"
       " \t\t3. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the first binary variable\n"
       " \t\t4. TimeStampsB\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the second binary variable\n"
       " \t\t5. Normalize\t\t\t- Integer Number; Scalar\t\t\t\t\t- Set to 1 if you want to normalize the correlogram or to 0 otherwise\n"
       " \t\t",
       {"Correlation window: %d\n", "Trial length: %d\n",
        "Time stamps for the first binary variable: %d\n",
        "Time stamps for the second binary variable: %d\n"},
       "Erroneous parameters in the input... The cross-correlation computation cannot proceed.\n"
       "Please check that the CorrelationWindow <= TrialLength\n",
       "Classical cross-correlogram computed successfully!\n",
       {"CorrelationWindow", "TrialLength", "TimeStampsA", "TimeStampsB", "Normalize"},
       1,
       classic_rejected},
      {"RawcorrMixed",
       &RunRawcorrMixed,
       {w, t, mixed_stamps, samples_a, plain},
       "Entry in classic STA function...\n",
       "Parameter number missmatch! RawcorrMixed expects 5 parameters! See below...\n"
       " \t\t1. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The half size of the cross correlation window (eg. 80 for a cross correlation on the scale of -80..+80); use again the same units as the sampling of your time stamps\n"
       " \t\t2. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in units of your time stamps\n"
       " \t\t3. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the neuron\n"
       " \t\t4. SamplesB\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the continuous signal\n"
       " \t\t5. Normalize\t\t\t- Integer Number; Scalar\t\t\t\t\t- Set to 1 if you want to normalize the correlogram or to 0 otherwise\n"
       " \t\t",
       {"Correlation window: %d\n", "Trial length: %d\n", "Time stamps: %d\n", "Samples: %d\n"},
       "Erroneous parameters in the input... The STA computation cannot proceed.\n"
       "Please check that the CorrelationWindow <= TrialLength\n",
       "Spike triggered average computed successfully!\n",
       {"CorrelationWindow", "TrialLength", "TimeStampsA", "SamplesB", "Normalize"},
       1,
       classic_rejected},
  };
}

}  // namespace corrkit
