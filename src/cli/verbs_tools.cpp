// Verbs of the tools area register themselves here.
