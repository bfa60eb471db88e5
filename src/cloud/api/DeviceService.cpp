#include "DeviceService.h"

#include <QJsonArray>

QCoro::Task<UntypedResponse> DeviceService::disconnect(QString deviceId, QString networkId) {
    return CloudCall::run<QJsonValue>(
        {Method::PUT, QStringLiteral("/sdwan/m-kvm/network/disconnect"), true, false, false,
         ParamMap().add("deviceId", deviceId).add("networkId", networkId), std::nullopt,
         std::nullopt});
}

QCoro::Task<UntypedResponse> DeviceService::bindDevice(QString deviceName, QString mac,
                                                       QString sn) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/sdwan/m-kvm/bind"), true, false, false,
         ParamMap().add("mac", mac).add("deviceName", deviceName).add("sn", sn), std::nullopt,
         std::nullopt});
}

QCoro::Task<BaseResponse<DeviceInfoM>> DeviceService::getDeviceDetail(QString id) {
    return CloudCall::run<DeviceInfoM>({Method::GET, QStringLiteral("/sdwan/m-kvm/getById"), true,
                                        true, true, std::nullopt, ParamMap().add("id", id),
                                        std::nullopt});
}

QCoro::Task<UntypedResponse> DeviceService::modifyDevice(QString deviceName, QString id) {
    return CloudCall::run<QJsonValue>(
        {Method::PUT, QStringLiteral("/sdwan/m-kvm/update"), true, true, false,
         ParamMap().add("id", id).add("deviceName", deviceName), std::nullopt, std::nullopt});
}

QCoro::Task<BaseResponse<DeviceListM>> DeviceService::getBindList(bool showError,
                                                                  bool showLoading) {
    return CloudCall::run<DeviceListM>({Method::GET, QStringLiteral("/sdwan/m-kvm/list"), true,
                                        showError, showLoading, std::nullopt, std::nullopt,
                                        std::nullopt});
}

QCoro::Task<BaseResponse<ServerNodeListM>> DeviceService::getServerNode() {
    return CloudCall::run<ServerNodeListM>({Method::GET, QStringLiteral("/sdwan/m-kvm/serverNode"),
                                            true, false, false, std::nullopt, std::nullopt,
                                            std::nullopt});
}

QCoro::Task<UntypedResponse> DeviceService::unbindDevice(QString id, QString mac) {
    return CloudCall::run<QJsonValue>({Method::DELETE, QStringLiteral("/sdwan/m-kvm/unbind"), true,
                                       true, true, std::nullopt,
                                       ParamMap().add("id", id).add("mac", mac), std::nullopt});
}

QCoro::Task<BaseResponse<NetConfigM>>
DeviceService::connect(QString deviceId, std::optional<LatencyInfo> latencyInfo) {
    return CloudCall::run<NetConfigM>(
        {Method::POST, QStringLiteral("/sdwan/m-kvm/network/connect"), true, false, false,
         ParamMap().add("accessDeviceId", deviceId).add("latencyInfo", latencyInfo), std::nullopt,
         std::nullopt});
}

QCoro::Task<BaseResponse<NetConfigM>>
DeviceService::reconnect(QString deviceId, std::optional<LatencyInfo> latencyInfo,
                         std::optional<QList<std::optional<QString>>> skipServerNode) {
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
    body.removeNulls();
    return CloudCall::run<NetConfigM>({Method::POST,
                                       QStringLiteral("/sdwan/m-kvm/network/reconnect"), true,
                                       false, false, std::move(body), std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> DeviceService::restartDevice(QString mac) {
    return CloudCall::run<QJsonValue>({Method::POST, QStringLiteral("/sdwan/m-kvm/restart"), true,
                                       true, true, std::nullopt, ParamMap().add("mac", mac),
                                       std::nullopt});
}
