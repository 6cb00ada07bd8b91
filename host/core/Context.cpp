#include "Context.h"

THostContext& HostContext() {
    static THostContext context;
    return context;
}

QString EmprProc() {
    return HostContext().company;
}
QString FiliProc() {
    return HostContext().branch;
}
QString Operador() {
    return HostContext().operator_;
}
QString WebURL() {
    return HostContext().serverHost;
}
int WebPort() {
    return HostContext().serverPort;
}
