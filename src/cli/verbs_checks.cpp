// Verbs of the checks area register themselves here.
