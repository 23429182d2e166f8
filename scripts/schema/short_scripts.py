def scripts():
    return {}
