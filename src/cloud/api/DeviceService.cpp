/*
 * Builds the device, server-node and network requests as CallSpecs for CloudCall, which sends each
 * with a fresh client and companion and completes the task once. Disconnect, bind, server nodes,
 * connect and reconnect turn off both the error display and the loading indicator; the rest show
 * errors. Identifiers go in the query for the GET, DELETE and restart calls, and in the body
 * otherwise.
 */
#include "cloud/api/DeviceService.h"

#include <QJsonArray>

QCoro::Task<UntypedResponse> DeviceService::disconnect(QString deviceId, QString networkId) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::PUT,
         .path = QStringLiteral("/sdwan/m-kvm/network/disconnect"),
         .showError = false,
         .showLoading = false,
         .body = ParamMap().add("deviceId", deviceId).add("networkId", networkId)});
}

// The parameter order (name, mac, sn) differs from the order of the body members; callers pass by
// position.
QCoro::Task<UntypedResponse> DeviceService::bindDevice(QString deviceName, QString mac,
                                                       QString sn) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/sdwan/m-kvm/bind"),
         .showError = false,
         .showLoading = false,
         .body = ParamMap().add("mac", mac).add("deviceName", deviceName).add("sn", sn)});
}

// Shows errors and loading, which are the CallSpec defaults.
QCoro::Task<BaseResponse<DeviceInfoM>> DeviceService::getDeviceDetail(QString id) {
    return CloudCall::run<DeviceInfoM>({.method = Method::GET,
                                        .path = QStringLiteral("/sdwan/m-kvm/getById"),
                                        .query = ParamMap().add("id", id)});
}

// Shows errors but no loading indicator.
QCoro::Task<UntypedResponse> DeviceService::modifyDevice(QString deviceName, QString id) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::PUT,
         .path = QStringLiteral("/sdwan/m-kvm/update"),
         .showLoading = false,
         .body = ParamMap().add("id", id).add("deviceName", deviceName)});
}

// The caller picks both display flags, unlike the fixed choices of the other operations.
QCoro::Task<BaseResponse<DeviceListM>> DeviceService::getBindList(bool showError,
                                                                  bool showLoading) {
    return CloudCall::run<DeviceListM>({.method = Method::GET,
                                        .path = QStringLiteral("/sdwan/m-kvm/list"),
                                        .showError = showError,
                                        .showLoading = showLoading});
}

QCoro::Task<BaseResponse<ServerNodeListM>> DeviceService::getServerNode() {
    return CloudCall::run<ServerNodeListM>({.method = Method::GET,
                                            .path = QStringLiteral("/sdwan/m-kvm/serverNode"),
                                            .showError = false,
                                            .showLoading = false});
}

// DELETE with both identifiers in the query string.
QCoro::Task<UntypedResponse> DeviceService::unbindDevice(QString id, QString mac) {
    return CloudCall::run<QJsonValue>({.method = Method::DELETE,
                                       .path = QStringLiteral("/sdwan/m-kvm/unbind"),
                                       .query = ParamMap().add("id", id).add("mac", mac)});
}

// Unlike reconnect, this body is not passed through removeNulls.
QCoro::Task<BaseResponse<NetConfigM>>
DeviceService::connect(QString deviceId, std::optional<LatencyInfo> latencyInfo) {
    return CloudCall::run<NetConfigM>(
        {.method = Method::POST,
         .path = QStringLiteral("/sdwan/m-kvm/network/connect"),
         .showError = false,
         .showLoading = false,
         .body = ParamMap().add("accessDeviceId", deviceId).add("latencyInfo", latencyInfo)});
}

QCoro::Task<BaseResponse<NetConfigM>>
DeviceService::reconnect(QString deviceId, std::optional<LatencyInfo> latencyInfo,
                         std::optional<QList<std::optional<QString>>> skipServerNode) {
    // skip starts as JSON null, so an absent list becomes a null member for removeNulls; a present
    // list such as {"n1", nullopt} becomes the array ["n1", null].
    QJsonValue skip(QJsonValue::Null);
    if (skipServerNode) {
        QJsonArray array;
        for (const std::optional<QString>& node : *skipServerNode)
            array.append(node ? QJsonValue(*node) : QJsonValue(QJsonValue::Null));
        skip = array;
    }
    ParamMap body;
    body.add("accessDeviceId", deviceId)
        .add("latencyInfo", latencyInfo)
        .add("skipServerNode", skip);
    // Runs after every add, so it sees both the null skip value and an absent latencyInfo.
    body.removeNulls();
    return CloudCall::run<NetConfigM>({.method = Method::POST,
                                       .path = QStringLiteral("/sdwan/m-kvm/network/reconnect"),
                                       .showError = false,
                                       .showLoading = false,
                                       .body = std::move(body)});
}

// The MAC goes in the query; the POST has no body.
QCoro::Task<UntypedResponse> DeviceService::restartDevice(QString mac) {
    return CloudCall::run<QJsonValue>({.method = Method::POST,
                                       .path = QStringLiteral("/sdwan/m-kvm/restart"),
                                       .query = ParamMap().add("mac", mac)});
}
