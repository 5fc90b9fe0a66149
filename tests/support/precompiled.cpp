// Nothing of its own: the target that compiles the tests' precompiled header of one kind.
