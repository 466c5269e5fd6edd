/*
 * Ties EventPairEngine to the entry name SegcorrEvents with a table of texts and a one-line
 * launcher. The gateway stores the address of RunSegcorrEvents; a call passes the constant profile
 * and the caller's host to the entry frame, which is instantiated with the engine type. The
 * correlogram arithmetic stays in the engine, and nothing here changes between calls.
 */
#include "segcorr_events/segcorr_events.h"

#include "segcorr_events/event_pair_engine.h"

namespace corrkit {

// The initialisers are matched by position, so their order must follow the members of
// EntryProfile. Adjacent literals join into one string: the parameter help is a single entry that
// ends at its first comma, and a comma dropped between two texts would merge them and shift the
// rest. The extern declaration in the header gives this const external linkage. As the help text
// counts, a window of 80 yields 2*80+1 = 161 columns, with lag 0 at Matlab position 81.
const EntryProfile kSegcorrEventsProfile = {
    "SegcorrEvents",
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
    {{"ScaleSegmentSize", "Scale segment window size: %d\n"},
     {"CorrelationWindow", "Correlation window: %d\n"},
     {"TrialLength", "Trial length: %d\n"}},
    {"TimeStampsA", "Time stamps for the first binary variable: %d\n"},
    {"TimeStampsB", "Time stamps for the second binary variable: %d\n"},
    "UseFisherZTransform",
    "Erroneous parameters in the input... The scaled correlation computation cannot proceed.\n"
    "Please check the input parameters' value.\n",
    "Scaled correlogram computed successfully!\n",
};

// The engine is chosen by the template argument and the texts by the profile, so the two must be
// kept describing the same parameters.
Outcome RunSegcorrEvents(Host& host) {
  return RunEntryFrame<EventPairEngine>(kSegcorrEventsProfile, host);
}

}  // namespace corrkit
