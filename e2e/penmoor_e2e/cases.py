"""Registration of real-window cases: `@case` over a module's function makes
it the case named after the function; `@case(serial=True)` marks one that
must run alone (it measures the page's own timers against the keys, which a
busy machine stretches). The build lists the cases from the decorators
without importing the modules (`run.py --list`), so a case is registered by
this decorator written over its `def` and nowhere else."""


# module name -> {case name: (function, serial)}, in the order of definition
REGISTERED = {}


def case(func=None, serial=False):
    def register(f):
        REGISTERED.setdefault(f.__module__, {})[f.__name__] = (f, serial)
        return f

    if func is not None:
        return register(func)
    return register


def registered(module):
    """The cases a module registered: [(name, function, serial)]."""
    return [(n, f, s) for n, (f, s) in REGISTERED.get(module, {}).items()]
