# Saves a document through LibreOffice with a password: soffice must be listening on
# port 2002 (see make-fixtures.sh). Usage: python3 save_with_password.py IN OUT FILTER DOCUMENT-SERVICE IN-FILTER
import sys, uno, time
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p

source, target, filter_name, service, in_filter = sys.argv[1:6]
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(60):
    try:
        ctx = resolver.resolve("uno:socket,host=127.0.0.1,port=2002;urp;StarOffice.ComponentContext"); break
    except Exception:
        time.sleep(0.5)
# The document is loaded as a bare model, without a window (the headless build has none).
doc = ctx.ServiceManager.createInstanceWithContext(service, ctx)
doc.load((prop("URL", uno.systemPathToFileUrl(source)), prop("FilterName", in_filter)))
doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", filter_name), prop("Password", "secret")))
doc.close(True)
