// Verbs of the sourcescan area register themselves here.
