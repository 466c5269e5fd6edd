/*
 * Exposes the correlation of an event train with a sampled signal as a host-callable entry, by
 * handing a table of user-facing texts and the engine type to the shared entry frame; the
 * arithmetic itself stays in the engine.
 */
#include "segcorr_mixed/segcorr_mixed.h"

#include "segcorr_mixed/mixed_pair_engine.h"

namespace corrkit {

// Initialised by position, so the order of the entries matters. The help text is one string built
// from adjacent literals: a comma between two of them would end it early and shift every later
// entry. Its column rule matches the engine, which puts lag d in bin W + d counted from 0: with a
// window of 80 there are 161 columns, lag 0 is Matlab column 81 and lag +10, events paired with
// samples 10 units later, is column 91.
const EntryProfile kSegcorrMixedProfile = {
    "SegcorrMixed",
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
    {{"ScaleWindow", "Scale segment size: %d\n"},
     {"CorrelationWindow", "Correlation window: %d\n"},
     {"TrialLength", "Trial length: %d\n"}},
    {"TimeStampsA", "Time stamps: %d\n"},
    {"SamplesB", "Samples: %d\n"},
    "UseFisherZTransform",
    "Erroneous parameters in the input... The scaled correlation computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength and ScaleWindow <= TrialLength\n",
    "Scaled correlation computed successfully!\n",
};

// Keeps no state of its own and returns the frame's outcome unchanged.
Outcome RunSegcorrMixed(Host& host) {
  // The template argument fixes the numeric types: the engine works on 32-bit integer time stamps
  // and float samples, so signals supplied as doubles are correlated in single precision.
  return RunEntryFrame<MixedPairEngine>(kSegcorrMixedProfile, host);
}

}  // namespace corrkit
