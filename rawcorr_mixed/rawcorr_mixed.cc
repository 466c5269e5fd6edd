/*
 * Supplies the texts and the engine type with which the shared entry frame becomes the
 * spike-triggered average; the frame drives the host and TriggeredAverage does the arithmetic.
 */
#include "rawcorr_mixed/rawcorr_mixed.h"

#include "rawcorr_mixed/triggered_average.h"

namespace corrkit {

// Filled by position, so the entries must keep the member order of EntryProfile. Two scalars
// precede the vectors here, which leaves the third pair null.
const EntryProfile kRawcorrMixedProfile = {
    "RawcorrMixed",
    "Entry in classic STA function...\n",
    "Parameter number missmatch! RawcorrMixed expects 5 parameters! See below...\n"
    " \t\t1. CorrelationWindow\t- Integer Number; Scalar\t\t\t\t\t- The half size of the cross correlation window (eg. 80 for a cross correlation on the scale of -80..+80); use again the same units as the sampling of your time stamps\n"
    " \t\t2. TrialLength\t\t\t- Integer Number; Scalar\t\t\t\t\t- The size of the trial in units of your time stamps\n"
    " \t\t3. TimeStampsA\t\t\t- Vector of Integer Numbers: Time Stamps\t- The vector holding the time stamps of the neuron\n"
    " \t\t4. SamplesB\t\t\t\t- Vector of Double Numbers: Samples\t\t\t- The vector holding the samples of the continuous signal\n"
    " \t\t5. Normalize\t\t\t- Integer Number; Scalar\t\t\t\t\t- Set to 1 if you want to normalize the correlogram or to 0 otherwise\n"
    " \t\t",
    {{"CorrelationWindow", "Correlation window: %d\n"},
     {"TrialLength", "Trial length: %d\n"},
     {nullptr, nullptr}},
    {"TimeStampsA", "Time stamps: %d\n"},
    {"SamplesB", "Samples: %d\n"},
    "Normalize",
    "Erroneous parameters in the input... The STA computation cannot proceed.\n"
    "Please check that the CorrelationWindow <= TrialLength\n",
    "Spike triggered average computed successfully!\n",
};

Outcome RunRawcorrMixed(Host& host) {
  // The engine accepts 1 <= W <= T: 10 with 10 passes, 11 with 10 fails. Flag 1 divides each bin's
  // sum by its sample count; other flags also multiply by the events that took part, so a sum of 7
  // from 2 samples and 2 events gives 3.5 or 7.
  return RunEntryFrame<TriggeredAverage>(kRawcorrMixedProfile, host);
}

}  // namespace corrkit
