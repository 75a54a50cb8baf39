# Prints the events of XML files as Python's own expat binding sees them, one line each, with
# every text hex-encoded as UTF-8, adjacent character data merged into one "chars" line.
# A document Expat rejects prints "error <line> <column>".
import sys
import xml.parsers.expat

def h(s):
    return (s or '').encode('utf-8').hex()

def events(path):
    out = []
    depth = 0
    chars = []

    def flush():
        if chars:
            out.append('chars ' + h(''.join(chars)))
            chars.clear()

    def start(name, attrs):
        nonlocal depth
        flush()
        depth += 1
        out.append(f'start {depth} {h(name)}' + ''.join(' ' + h(a) for a in attrs))

    def end(name):
        nonlocal depth
        flush()
        depth -= 1
        out.append(f'end {depth} {h(name)}')

    def comment(data):
        flush()
        out.append('comment ' + h(data))

    def pi(target, data):
        flush()
        out.append(f'pi {h(target)} {h(data)}')

    def decl(version, encoding, standalone):
        flush()
        out.append(f'decl {h(version)} {h(encoding)}')

    p = xml.parsers.expat.ParserCreate(namespace_separator='|')
    p.ordered_attributes = True
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars.append
    p.CommentHandler = comment
    p.ProcessingInstructionHandler = pi
    p.XmlDeclHandler = decl
    try:
        with open(path, 'rb') as f:
            p.Parse(f.read(), True)
        flush()
        return out
    except xml.parsers.expat.ExpatError as e:
        return [f'error {e.lineno} {e.offset}']

# One block of lines per file named on the command line, each block ended by "===".
for path in sys.argv[1:]:
    for line in events(path):
        print(line)
    print('===')
