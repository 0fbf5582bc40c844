// Verbs of the translate area register themselves here.
